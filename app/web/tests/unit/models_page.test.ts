import { render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import ModelsPage from '../../src/pages/models/ModelsPage.svelte';
import { ModelsStore } from '../../src/stores/models.svelte';
import { FakeBridge, settle } from './fake_bridge';
import { overviewFixture, SMALL } from './models_fixture';

const UNREACHABLE = 'Parakeet TDT 110M could not be downloaded. Check the internet connection and try again.';

// Parakeet 110M installed and used by nothing, so it may be removed.
const withSmallInstalled = () =>
  overviewFixture((overview) => {
    for (const option of overview.tasks.flatMap((task) => task.options))
      if (option.id === SMALL) Object.assign(option, { state: 'installed', downloadable: false, removable: true, reason: null });
  });

let bridge: FakeBridge;
let store: ModelsStore;

beforeEach(() => {
  bridge = new FakeBridge({ models_overview: () => overviewFixture() });
  store = new ModelsStore();
});

afterEach(() => {
  store.stop();
  bridge.uninstall();
});

async function show() {
  render(ModelsPage, { props: { params: [], store } });
  await settle();
  return userEvent.setup();
}

const row = (name: string) => screen.getByRole('listitem', { name });

describe('the models page', () => {
  it('shows the computer, each model’s role, size, state and whether it is chosen', async () => {
    await show();
    expect(screen.getByText(/This computer: 15 cores, 24 GB memory, no graphics card found, .* free on its disk\./)).toBeInTheDocument();
    const parakeet = row('Parakeet TDT 0.6B v2');
    expect(within(parakeet).getByText('For Meeting transcripts and Dictation')).toBeInTheDocument();
    expect(within(parakeet).getByText('460 MB')).toBeInTheDocument();
    expect(within(parakeet).getByText('Installed')).toBeInTheDocument();
    expect(within(parakeet).getByText('Chosen for Meeting transcripts')).toBeInTheDocument();
    expect(within(parakeet).queryByRole('button')).toBeNull();
    const small = row('Parakeet TDT 110M');
    expect(within(small).getByText('Not installed')).toBeInTheDocument();
    expect(within(small).getByRole('button', { name: 'Use for Dictation: Parakeet TDT 110M' })).toBeInTheDocument();
    expect(within(row('Silero VAD')).getByText(/silence is never transcribed/)).toBeInTheDocument();
  });

  it('shows where each model runs and how accurate and fast it is beside the others', async () => {
    await show();
    const ratings = (name: string) =>
      [
        within(row(name)).getByText(/^Runs /).textContent,
        ...within(row(name))
          .getAllByRole('img')
          .map((rating) => rating.getAttribute('aria-label')),
      ];
    expect(ratings('Parakeet TDT 0.6B v2')).toEqual(['Runs on the processor', 'Accuracy 4 of 5', 'Speed 4 of 5']);
    expect(ratings('Parakeet TDT 110M')).toEqual(['Runs on the processor', 'Accuracy 3 of 5', 'Speed 5 of 5']);
    expect(ratings('Qwen3-ASR 1.7B (GPU engine)')).toEqual(['Runs on the graphics card', 'Accuracy 5 of 5', 'Speed 5 of 5']);
    // A model every install needs is not chosen, and has no ratings.
    expect(within(row('Silero VAD')).queryByText(/^Runs /)).toBeNull();
  });

  it('shows a download’s progress with its figures, then its failure, and stays usable', async () => {
    bridge.on('models_download', () => overviewFixture()).on('models_choose', () => overviewFixture());
    const user = await show();
    await user.click(screen.getByRole('button', { name: 'Download Parakeet TDT 110M' }));
    bridge.emit('models://progress', { id: SMALL, fraction: 0.5, state: 'downloading', error: null });
    await settle();
    const bar = within(row('Parakeet TDT 110M')).getByRole('progressbar', { name: 'Downloading Parakeet TDT 110M' });
    expect(bar).toHaveAttribute('aria-valuenow', '50');
    // The figures a person reads beside the bar: how far, and how much of how much.
    expect(bar.parentElement?.querySelector('.figures')?.textContent).toMatch(/^50\s?% · 51 MB of 103 MB$/);

    bridge.emit('models://progress', { id: SMALL, fraction: 0.5, state: 'failed', error: UNREACHABLE });
    await settle();
    expect(within(row('Parakeet TDT 110M')).getByRole('alert')).toHaveTextContent(UNREACHABLE);
    await user.click(screen.getByRole('button', { name: 'Use for Dictation: Parakeet TDT 110M' }));
    expect(bridge.callsOf('models_choose')).toEqual([{ task: 'dictation', id: SMALL }]);
  });

  it('shows a refused choice on the model that was chosen', async () => {
    bridge.refuse('models_choose', "Set up Orvek's AI source with your own AI server first, then pick its model here.");
    const user = await show();
    await user.click(screen.getByRole('button', { name: 'Use for Local summaries: Qwen2.5 7B' }));
    await settle();
    expect(within(row('Qwen2.5 7B')).getByRole('alert')).toHaveTextContent("Set up Orvek's AI source");
  });

  it('removes a model only once the person confirms', async () => {
    bridge.on('models_overview', withSmallInstalled).on('models_remove', () => overviewFixture());
    const user = await show();
    await user.click(screen.getByRole('button', { name: 'Remove Parakeet TDT 110M' }));
    const question = await screen.findByRole('alertdialog');
    expect(within(question).getByText('Remove Parakeet TDT 110M?')).toBeInTheDocument();
    await user.click(within(question).getByRole('button', { name: 'Keep it' }));
    expect(bridge.callsOf('models_remove')).toEqual([]);

    await user.click(screen.getByRole('button', { name: 'Remove Parakeet TDT 110M' }));
    await user.click(within(await screen.findByRole('alertdialog')).getByRole('button', { name: 'Remove' }));
    await settle();
    expect(bridge.callsOf('models_remove')).toEqual([{ id: SMALL }]);
    expect(within(row('Parakeet TDT 110M')).getByText('Not installed')).toBeInTheDocument();
  });

  it('says why the list cannot be read and reads it again on request', async () => {
    bridge.refuse('models_overview', 'Something went wrong in the app. Try again.');
    const user = await show();
    expect(screen.getByRole('alert')).toHaveTextContent('Something went wrong in the app. Try again.');
    bridge.on('models_overview', () => overviewFixture());
    await user.click(screen.getByRole('button', { name: 'Try again' }));
    await settle();
    expect(row('Parakeet TDT 0.6B v2')).toBeInTheDocument();
  });
});
