import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SettingsView } from '../../src/bridge/types/shell';
import UpdatesSection from '../../src/pages/settings/updates/UpdatesSection.svelte';
import { SettingsStore } from '../../src/stores/settings.svelte';
import { UpdateStore } from '../../src/stores/update.svelte';
import { FakeBridge, settle } from './fake_bridge';
import { settingsView } from './settings_fixtures';
import { updateView } from './shell_fixtures';

const NOTHING_READY = 'There is no update ready. Use Check now first.';
const NOT_SAVED = 'The settings could not be saved.';
const DOWNLOAD_PAGE = 'https://updates.tallowby.com/orvek/download/';

const status = updateView;

let bridge: FakeBridge;
let update: UpdateStore;
let settings: SettingsStore;

beforeEach(() => {
  bridge = new FakeBridge({ update_status: status(), get_settings: settingsView() });
  update = new UpdateStore();
  settings = new SettingsStore();
});

afterEach(() => bridge.uninstall());

async function show() {
  await settings.load();
  render(UpdatesSection, { props: { update, store: settings } });
  await settle();
  return userEvent.setup();
}

describe('the updates section', () => {
  it('checks now and shows the version found and where to get it, with no Install now', async () => {
    const user = await show();
    expect(screen.getByText('Not checked since Orvek started')).toBeInTheDocument();
    bridge.on(
      'check_for_update',
      status({
        lastCheckAt: Date.UTC(2026, 11, 19, 10, 0),
        lastCheck: `Version 0.7.0 is available, but it cannot be installed automatically. Orvek is not installed as a bundle. Download it from ${DOWNLOAD_PAGE}`,
        lastOk: false,
        attention: { kind: 'cannotInstallHere', version: '0.7.0', dmgUrl: null },
      }),
    );
    await user.click(screen.getByRole('button', { name: 'Check now' }));
    await settle();
    expect(screen.getByText('Version 0.7.0 is out: install it yourself')).toBeInTheDocument();
    expect(screen.getByText(/Version 0\.7\.0 is available/)).toBeInTheDocument();
    expect(screen.getByText(/^Checked /)).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Install now' })).toBeNull();
  });

  it('shows a check under way with its progress and keeps Check now from running twice', async () => {
    bridge.on('update_status', status({ checking: true }));
    await show();
    expect(screen.getByText('Checking for a new version…')).toBeInTheDocument();
    expect(screen.getByRole('progressbar', { name: 'Checking for updates' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Check now' })).toBeDisabled();
  });

  it('offers Install now for a ready update and shows its refusal beside the buttons', async () => {
    bridge.on('update_status', status({ readyVersion: '0.7.0', lastCheck: 'Version 0.7.0 is ready.' }));
    bridge.refuse('install_update_now', NOTHING_READY);
    const user = await show();
    expect(screen.getByText('Version 0.7.0 is ready to install')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Install now' }));
    await settle();
    expect(screen.getByRole('alert')).toHaveTextContent(NOTHING_READY);
  });

  it('saves automatic updates as changed and shows the saved value after a refusal', async () => {
    bridge.on('set_settings', (args) => settingsView(args.patch as Partial<SettingsView>));
    const user = await show();
    const box = screen.getByLabelText('Install updates automatically') as HTMLInputElement;
    await user.click(box);
    await settle();
    expect(bridge.callsOf('set_settings')).toEqual([{ patch: { autoUpdate: false } }]);
    expect(box.checked).toBe(false);

    bridge.refuse('set_settings', NOT_SAVED);
    await user.click(box);
    await settle();
    expect(box.checked).toBe(false);
    expect(screen.getByRole('alert')).toHaveTextContent(NOT_SAVED);
  });

  it('says that Restricted mode keeps the updater from downloading', async () => {
    bridge.on('get_settings', settingsView({ workPcMode: true }));
    await show();
    expect(screen.getByLabelText('Restricted mode')).toHaveTextContent(/^On: Orvek downloads and installs no update/);
  });

  it('follows the status while a page watches it, and stops once the last watcher goes', async () => {
    vi.useFakeTimers();
    try {
      const reads = () => bridge.callsOf('update_status').length;
      const first = update.watch(1000);
      const second = update.watch(1000);
      await vi.advanceTimersByTimeAsync(3000);
      expect(reads()).toBe(4);
      first();
      first();
      await vi.advanceTimersByTimeAsync(1000);
      expect(reads()).toBe(5);
      second();
      await vi.advanceTimersByTimeAsync(5000);
      expect(reads()).toBe(5);
    } finally {
      vi.useRealTimers();
    }
  });
});
