import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { BrainFolderView } from '../../src/bridge/types/brain';
import NotesFolderSection from '../../src/pages/settings/notes/NotesFolderSection.svelte';
import { brainFolder } from '../../src/stores/brain_folder.svelte';
import { FakeBridge, settle } from './fake_bridge';

const DEFAULT = '/home/anna/Documents/Orvek Brain';

function view(fields: Partial<BrainFolderView> = {}): BrainFolderView {
  return {
    mode: 'none',
    path: null,
    effectivePath: null,
    defaultPath: DEFAULT,
    lastSyncAt: null,
    lastError: null,
    pages: 0,
    ...fields,
  };
}

let bridge: FakeBridge;
let current: BrainFolderView;

beforeEach(() => {
  current = view();
  bridge = new FakeBridge({ get_brain_folder: () => current });
});

afterEach(() => {
  brainFolder.stop();
  bridge.uninstall();
});

async function show() {
  const user = userEvent.setup();
  render(NotesFolderSection);
  await settle();
  return user;
}

describe('the notes folder', () => {
  it('sets up a folder of its own at the suggested place', async () => {
    bridge.on('set_brain_folder', () =>
      (current = view({ mode: 'created', path: DEFAULT, effectivePath: DEFAULT })),
    );
    const user = await show();
    expect(screen.getByText('The notes folder is off.')).toBeInTheDocument();
    // Nothing to save yet: the button says so and a press sends nothing.
    expect(screen.getByRole('button', { name: 'Save' })).toHaveAttribute('aria-disabled', 'true');
    await user.click(screen.getByRole('button', { name: 'Save' }));
    await settle();
    expect(bridge.callsOf('set_brain_folder')).toEqual([]);
    await user.click(screen.getByRole('radio', { name: /A folder of its own/ }));
    expect(screen.getByLabelText('Folder')).toHaveValue(DEFAULT);
    await user.click(screen.getByRole('button', { name: 'Save' }));
    await settle();
    expect(bridge.callsOf('set_brain_folder')).toEqual([{ mode: 'created', path: DEFAULT }]);
    expect(screen.getByText(DEFAULT, { selector: '.path' })).toBeInTheDocument();
    expect(screen.getByText('Not written yet.')).toBeInTheDocument();
  });

  it('keeps the focus on Save while the folder is saved and after', async () => {
    let answer: () => void = () => undefined;
    bridge.on(
      'set_brain_folder',
      () => new Promise((done) => (answer = () => done((current = view({ mode: 'created', path: DEFAULT, effectivePath: DEFAULT }))))),
    );
    const user = await show();
    await user.click(screen.getByRole('radio', { name: /A folder of its own/ }));
    const save = screen.getByRole('button', { name: 'Save' });
    await user.click(save);
    await settle();
    const saving = screen.getByRole('button', { name: 'Saving…' });
    expect(saving).toHaveFocus();
    expect(saving).toHaveAttribute('aria-disabled', 'true');
    answer();
    await settle();
    expect(screen.getByRole('button', { name: 'Save' })).toHaveFocus();
  });

  it('keeps a picked vault folder and the choice when the back end refuses it', async () => {
    bridge
      .on('pick_brain_folder', '/home/anna/Gone')
      .refuse('set_brain_folder', 'That folder was not found. Choose a folder that exists.');
    const user = await show();
    await user.click(screen.getByRole('radio', { name: /Inside my notes app/ }));
    await user.click(screen.getByRole('button', { name: 'Choose…' }));
    await settle();
    expect(screen.getByLabelText('Notes app folder')).toHaveValue('/home/anna/Gone');
    await user.click(screen.getByRole('button', { name: 'Save' }));
    await settle();
    expect(screen.getByRole('alert')).toHaveTextContent('That folder was not found. Choose a folder that exists.');
    expect(screen.getByLabelText('Notes app folder')).toHaveValue('/home/anna/Gone');
    expect(screen.getByRole('radio', { name: /Inside my notes app/ })).toBeChecked();
  });

  it('shows the last pass, rebuilds with its outcome and says why the folder cannot be opened', async () => {
    const vault = '/home/anna/Notes';
    current = view({ mode: 'vault', path: vault, effectivePath: `${vault}/Orvek`, lastSyncAt: 1, pages: 3,
      lastError: 'Orvek could not write 1 page this time and tries again shortly: a.md. Another program may have it open.' });
    let finish: (view: BrainFolderView) => void = () => undefined;
    bridge
      .on('rebuild_brain_folder', () => new Promise<BrainFolderView>((done) => (finish = done)))
      .refuse('open_brain_folder', `The brain folder was not found: ${vault}/Orvek`);
    const user = await show();
    expect(screen.getByText(/^3 pages, last written/)).toBeInTheDocument();
    expect(screen.getByText(/Another program may have it open/)).toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: 'Rebuild' }));
    expect(screen.getByRole('progressbar', { name: 'Rebuilding the notes folder' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Rebuild' })).toBeDisabled();
    finish({ ...current, lastError: null, pages: 12, lastSyncAt: 2 });
    await settle();
    expect(screen.getByRole('status')).toHaveTextContent('Rebuilt: 12 pages in the folder.');
    expect(screen.queryByText(/Another program may have it open/)).toBeNull();

    await user.click(screen.getByRole('button', { name: 'Open folder' }));
    await settle();
    expect(screen.getByRole('alert')).toHaveTextContent(`The brain folder was not found: ${vault}/Orvek`);
  });
});
