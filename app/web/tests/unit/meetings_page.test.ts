import { render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import MeetingsPage from '../../src/pages/meetings/MeetingsPage.svelte';
import { MeetingsStore, PAGE_SIZE } from '../../src/stores/meetings.svelte';
import { FakeBridge, settle } from './fake_bridge';
import { FakeLibrary, meeting } from './meetings_fixtures';

let bridge: FakeBridge;
let store: MeetingsStore;

async function shown(library: FakeLibrary | null, params: string[] = []) {
  if (library) bridge.on('list_meetings', library.list);
  store = new MeetingsStore();
  store.start();
  const view = render(MeetingsPage, { props: { params, store } });
  await settle();
  return view;
}

beforeEach(() => {
  bridge = new FakeBridge();
});

afterEach(() => {
  store.stop();
  bridge.uninstall();
});

describe('the meetings list', () => {
  it('shows titles as text, never as markup, and links each row to its meeting', async () => {
    const hostile = meeting(1, { title: '<img src=x onerror=alert(1)>' });
    const { container } = await shown(new FakeLibrary([hostile, meeting(2, { title: null })]));

    const row = screen.getByRole('link', { name: /<img src=x onerror=alert\(1\)>/ });
    expect(row).toHaveAttribute('href', `#/meetings/${hostile.id}`);
    expect(container.querySelector('img')).toBeNull();
    expect(screen.getByText('Untitled meeting')).toBeInTheDocument();
  });

  it('shows the stage and fraction of a meeting being transcribed on its row', async () => {
    const running = meeting(1, { title: 'Standup', status: 'processing' });
    await shown(new FakeLibrary([running, meeting(2)]));
    bridge.emit('pipeline://progress', { id: running.id, stage: 'transcribe', fraction: 0.42 });
    await settle();

    const row = screen.getByRole('link', { name: /Standup/ });
    const bar = within(row).getByRole('progressbar', { name: 'Standup: Transcribing' });
    expect(bar).toHaveAttribute('aria-valuenow', '42');
    expect(row).toHaveTextContent('Transcribing');
    expect(screen.getByRole('link', { name: /Meeting 2/ })).toHaveTextContent('Ready');
  });

  it('says so when the library is empty', async () => {
    await shown(new FakeLibrary([]));
    expect(screen.getByText('No meetings yet')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Show more meetings' })).toBeNull();
  });

  it('shows a refused read beside Try again, which reads again', async () => {
    bridge.refuse('list_meetings', 'The library could not be read.');
    await shown(null);
    expect(screen.getByRole('alert')).toHaveTextContent('The library could not be read.');

    bridge.on('list_meetings', new FakeLibrary([meeting(1)]).list);
    await userEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await settle();
    expect(screen.getByRole('link', { name: /Meeting 1/ })).toBeInTheDocument();
  });

  it('reads the next page from Show more', async () => {
    await shown(new FakeLibrary(Array.from({ length: PAGE_SIZE + 3 }, (_, i) => meeting(i))));
    expect(screen.getAllByRole('link')).toHaveLength(PAGE_SIZE);
    await userEvent.click(screen.getByRole('button', { name: 'Show more meetings' }));
    await settle();
    expect(screen.getAllByRole('link')).toHaveLength(PAGE_SIZE + 3);
    expect(screen.queryByRole('button', { name: 'Show more meetings' })).toBeNull();
  });
});
