import { render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import SyncSection from '../../src/pages/settings/sync/SyncSection.svelte';
import SyncGlance from '../../src/shell/SyncGlance.svelte';
import { OFF_GLANCE, sync, SyncStore } from '../../src/stores/sync.svelte';
import type { SyncSelection } from '../../src/bridge/types/sync';
import { FakeBridge, answerNewestFirst, holdAnswers, settle } from './fake_bridge';
import { pressSpace } from './quick_presses';
import { folderOverview, offOverview, OTHER_ID, RECOVERY, status, waitingOverview } from './sync_fixtures';

let bridge: FakeBridge;

// The section draws the window's own store: each test starts it afresh.
function resetShared() {
  sync.overview = null;
  sync.status = null;
  sync.glance = OFF_GLANCE;
  sync.errors = {};
  sync.chosen = {};
  sync.forgetSecrets();
}

beforeEach(() => resetShared());
afterEach(() => bridge.uninstall());

async function section(handlers: Record<string, unknown>) {
  bridge = new FakeBridge(handlers);
  const user = userEvent.setup();
  render(SyncSection);
  await settle();
  return user;
}

describe('the sync section while sync is off', () => {
  it('says so and offers each way in one line; a folder typed in starts a group and its code can be copied', async () => {
    const user = await section({
      sync_overview: offOverview(),
      sync_connect_folder: { overview: folderOverview({ state: 'syncing' }), recoveryCode: RECOVERY },
    });
    expect(screen.getByRole('heading', { name: 'Sync is off' })).toBeInTheDocument();
    const ways = within(screen.getByRole('region', { name: 'Set up sync' })).getAllByRole('listitem');
    expect(ways.map((way) => way.textContent?.replace(/\s+/g, ' ').trim())).toEqual([
      expect.stringMatching(/^A folder your cloud drive syncs.*Use a folder$/),
      expect.stringMatching(/^Your own sync server.*Use a server$/),
      expect.stringMatching(/^Your Orvek account.*Sign in first$/),
    ]);

    await user.click(screen.getByRole('button', { name: 'Use a folder' }));
    await user.type(screen.getByLabelText('Folder'), '/home/ann/Dropbox');
    await user.click(screen.getByRole('button', { name: 'Start syncing' }));
    await settle();

    expect(bridge.callsOf('sync_connect_folder')).toEqual([{ path: '/home/ann/Dropbox', code: null }]);
    const shown = screen.getByRole('group', { name: 'Your recovery code' });
    expect(shown).toHaveTextContent(RECOVERY);
    await user.click(within(shown).getByRole('button', { name: 'Copy' }));
    expect(await navigator.clipboard.readText()).toBe(RECOVERY);
    expect(within(shown).getByRole('status')).toHaveTextContent('Copied');
    expect(location.href).not.toContain('halt');
  });

  it('types the recovery code of a join as a secret and shows the refusal beside it, the code kept', async () => {
    const wrong = 'That recovery code is not right. Check the eight words and try again.';
    const user = await section({ sync_overview: offOverview() });
    bridge.refuse('sync_connect_folder', wrong);
    await user.click(screen.getByRole('button', { name: 'Use a folder' }));
    await user.type(screen.getByLabelText('Folder'), '/home/ann/Dropbox');
    await user.click(screen.getByRole('radio', { name: /Joins another device/ }));
    const code = screen.getByLabelText('Recovery code');
    expect(code).toHaveAttribute('type', 'password');
    await user.type(code, 'halt thud{Enter}');
    await settle();
    expect(screen.getByRole('alert')).toHaveTextContent(wrong);
    expect(code).toHaveValue('halt thud');
  });
});

describe('the sync section while sync runs', () => {
  it('lists the devices; this one is renamed, another removed only after the question', async () => {
    const user = await section({
      sync_overview: folderOverview(),
      sync_rename_device: (args: Record<string, unknown>) =>
        folderOverview({ thisDevice: { id: 'x', name: String(args.name) } }),
      sync_remove_device: folderOverview({ devices: folderOverview().devices.slice(0, 1) }),
    });
    expect(screen.getByText('Through the sync folder /home/ann/Dropbox/Orvek Sync')).toBeInTheDocument();
    expect(screen.getByText('Laptop A')).toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: 'Rename Laptop A' }));
    const name = screen.getByLabelText('This device’s name');
    await user.clear(name);
    await user.type(name, 'Kitchen laptop{Enter}');
    await settle();
    expect(bridge.callsOf('sync_rename_device')).toEqual([{ name: 'Kitchen laptop' }]);

    await user.click(screen.getByRole('button', { name: 'Remove Desktop B' }));
    const question = await screen.findByRole('alertdialog', { name: 'Remove Desktop B from sync?' });
    // The device's name, which another device chose, stands apart from the question's words.
    expect([...question.querySelectorAll('bdi')].map((bdi) => bdi.textContent)).toEqual(['Desktop B', 'Desktop B']);
    await user.click(within(question).getByRole('button', { name: 'Cancel' }));
    expect(bridge.callsOf('sync_remove_device')).toHaveLength(0);
    await user.click(screen.getByRole('button', { name: 'Remove Desktop B' }));
    await user.click(within(await screen.findByRole('alertdialog')).getByRole('button', { name: 'Remove' }));
    await settle();
    expect(bridge.callsOf('sync_remove_device')).toEqual([{ id: OTHER_ID }]);
    expect(screen.queryByText('Desktop B')).toBeNull();
  });

  it('shows the saved choice of what syncs when a change is refused, with the sentence', async () => {
    const sentence = 'The meeting database could not be read or written.';
    const user = await section({ sync_overview: folderOverview() });
    bridge.refuse('sync_set_selection', sentence);
    const recordings = screen.getByRole('checkbox', { name: /^Recordings/ });
    await user.click(recordings);
    await settle();
    expect(recordings).not.toBeChecked();
    expect(screen.getByRole('alert')).toHaveTextContent(sentence);
  });

  // Four quick presses: the first goes, each later one takes the place of
  // the one still waiting, and the box and what is stored end on the last.
  it('ends on the last of four quick presses of a box of what syncs', async () => {
    let stored = folderOverview();
    await section({ sync_overview: () => stored });
    const held = holdAnswers(bridge, 'sync_set_selection', (args) => {
      stored = { ...stored, selection: args.selection as SyncSelection };
      return stored;
    });
    const box = screen.getByRole('checkbox', { name: /^Recordings/ }) as HTMLInputElement;
    const before = box.checked;
    await pressSpace(box, 4);
    await answerNewestFirst(held);
    expect(box.checked).toBe(before);
    expect(stored.selection.recordings).toBe(before);
    expect(bridge.callsOf('sync_set_selection')).toHaveLength(2);
  });

  it('disconnects only after the question, and then offers the ways again', async () => {
    const user = await section({ sync_overview: folderOverview(), sync_disconnect: offOverview() });
    await user.click(screen.getByRole('button', { name: 'Disconnect this device' }));
    await user.click(within(await screen.findByRole('alertdialog')).getByRole('button', { name: 'Disconnect' }));
    await settle();
    expect(bridge.callsOf('sync_disconnect')).toHaveLength(1);
    expect(screen.getByRole('button', { name: 'Use a folder' })).toBeInTheDocument();
  });
});

describe('adding a device to one’s own server', () => {
  const server = folderOverview({
    method: 'self_hosted',
    folder: null,
    server: { url: 'https://sync.example.org' },
    canInvite: true,
  });

  it('makes an invite for the named device and shows it once with its expiry; a refused name says why', async () => {
    const user = await section({ sync_overview: server });
    bridge.refuse('sync_create_invite', 'A device name must be 1 to 64 characters.');
    await user.click(screen.getByRole('button', { name: 'Make an invite' }));
    await settle();
    expect(screen.getByRole('alert')).toHaveTextContent('A device name must be 1 to 64 characters.');

    bridge.on('sync_create_invite', { text: 'orvek-sync:1:invite', expiresMs: Date.UTC(2026, 11, 19, 12, 0) });
    await user.type(screen.getByLabelText('The new device’s name'), 'Work laptop');
    await user.click(screen.getByRole('button', { name: 'Make an invite' }));
    await settle();
    expect(bridge.callsOf('sync_create_invite').at(-1)).toEqual({ deviceName: 'Work laptop' });
    const invite = screen.getByRole('group', { name: 'The invite' });
    expect(invite).toHaveTextContent('orvek-sync:1:invite');
    expect(invite).toHaveTextContent('It works until');
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('the sync section while the account waits for its key', () => {
  it('explains the hand-over and takes the recovery code as a secret', async () => {
    const user = await section({
      sync_overview: waitingOverview(),
      sync_cloud_use_recovery_code: folderOverview({ method: 'cloud', folder: null, state: 'syncing' }),
    });
    expect(screen.getByRole('heading', { name: 'Waiting for the sync key' })).toBeInTheDocument();
    const code = screen.getByLabelText('Recovery code');
    expect(code).toHaveAttribute('type', 'password');
    await user.type(code, RECOVERY);
    await user.click(screen.getByRole('button', { name: 'Use the code' }));
    await settle();
    expect(bridge.callsOf('sync_cloud_use_recovery_code')).toEqual([{ code: RECOVERY }]);
    expect(screen.getByRole('heading', { name: 'Syncing' })).toBeInTheDocument();
  });
});

describe('the sidebar’s glance', () => {
  it.each([
    ['off', offOverview(), 'Sync off'],
    ['up to date', folderOverview(), 'Up to date'],
    ['waiting for the key', waitingOverview(), 'Waiting for the key'],
  ])('shows sync %s and opens the sync settings', async (_, overview, title) => {
    bridge = new FakeBridge();
    const store = new SyncStore();
    store.applyOverview(overview);
    render(SyncGlance, { props: { store } });
    const link = screen.getByRole('link');
    expect(link).toHaveTextContent(title);
    expect(link).toHaveAttribute('href', '#/settings/sync');
  });

  it('shows the sentence of a problem', async () => {
    bridge = new FakeBridge();
    const store = new SyncStore();
    store.applyStatus(status({ error: 'The sync server no longer accepts this device. Pair it again.' }));
    render(SyncGlance, { props: { store } });
    expect(screen.getByRole('link')).toHaveTextContent('Sync problem');
    expect(screen.getByRole('link')).toHaveTextContent('The sync server no longer accepts this device. Pair it again.');
  });
});
