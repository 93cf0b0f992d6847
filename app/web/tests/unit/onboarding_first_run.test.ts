import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import FirstRun from '../../src/pages/onboarding/FirstRun.svelte';
import { AccountStore } from '../../src/stores/account.svelte';
import { DEFAULTS_UNREACHABLE, ModelsStore } from '../../src/stores/models.svelte';
import { PermissionsStore } from '../../src/stores/permissions.svelte';
import { FakeBridge, settle } from './fake_bridge';
import { freshOverview, PARAKEET } from './models_fixture';

const SETTINGS_CLOSED = "Settings did not open. Open it from your desktop's menu, then go to Privacy.";
const UNREACHABLE_TAIL = ' could not be downloaded. Check the internet connection and try again.';
const UNREACHABLE = `Parakeet TDT 0.6B v2${UNREACHABLE_TAIL}`;

let bridge: FakeBridge;
let models: ModelsStore;
let onfinished: () => void;

beforeEach(() => {
  bridge = new FakeBridge({
    owner_status: { enrolled: false, name: '' },
    owner_default_name: 'Ann Lee',
    microphone_permission: 'authorized',
    notification_permission: 'not_shown',
    models_overview: () => freshOverview(),
    models_download: () => freshOverview(),
    finish_onboarding: { signedIn: false, email: null, onboardingDone: true },
  });
  models = new ModelsStore();
  onfinished = vi.fn();
});

afterEach(() => {
  models.stop();
  bridge.uninstall();
});

async function show() {
  render(FirstRun, {
    props: { onfinished, account: new AccountStore(), permissions: new PermissionsStore(), models },
  });
  await settle();
  return userEvent.setup();
}

const heading = () => screen.getByRole('heading', { level: 1 }).textContent;

describe('first run', () => {
  it('leads through four steps, each skippable, and the last marks onboarding done', async () => {
    const user = await show();
    const seen: string[] = [];
    for (let step = 1; step <= 4; step++) {
      expect(screen.getByText(`Step ${step} of 4`)).toBeInTheDocument();
      seen.push(heading()!);
      await user.click(screen.getByRole('button', { name: 'Skip' }));
      await settle();
    }
    expect(seen).toEqual(['Your name', 'Microphone', 'Notifications', 'Speech models']);
    expect(bridge.callsOf('finish_onboarding')).toHaveLength(1);
    expect(onfinished).toHaveBeenCalledOnce();
  });

  it('suggests the computer account’s name, goes on with Enter and back with Back', async () => {
    const user = await show();
    const name = screen.getByRole('textbox', { name: 'Your name' });
    expect(name).toHaveValue('Ann Lee');
    await user.clear(name);
    await user.type(name, 'Annie{Enter}');
    expect(heading()).toBe('Microphone');
    await user.click(screen.getByRole('button', { name: 'Back' }));
    expect(screen.getByRole('textbox', { name: 'Your name' })).toHaveValue('Annie');
  });

  it('asks for the microphone while undecided and shows a settings page that did not open', async () => {
    bridge.on('microphone_permission', 'not_determined').on('request_microphone_permission', 'denied');
    bridge.refuse('open_privacy_settings', SETTINGS_CLOSED);
    const user = await show();
    await user.click(screen.getByRole('button', { name: 'Continue' }));
    await settle();
    expect(screen.getByText('Orvek has not asked for the microphone yet.')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Allow the microphone' }));
    await settle();
    expect(screen.getByText(/The microphone is turned off for Orvek/)).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Open microphone settings' }));
    await settle();
    expect(bridge.callsOf('open_privacy_settings')).toEqual([{ kind: 'microphone' }]);
    expect(screen.getByRole('alert')).toHaveTextContent(SETTINGS_CLOSED);
    // The person can still go on.
    await user.click(screen.getByRole('button', { name: 'Continue' }));
    expect(heading()).toBe('Notifications');
  });

  it.each([
    ['not_asked', 'Allow notifications', 'request_notification_permission'],
    ['off', 'Open notification settings', 'open_notification_settings'],
  ])('offers what fits notifications that are %s', async (access, button, command) => {
    bridge.on('notification_permission', access).on(command, access === 'off' ? null : 'not_asked');
    const user = await show();
    await user.click(screen.getByRole('button', { name: 'Skip' }));
    await user.click(screen.getByRole('button', { name: 'Skip' }));
    await settle();
    await user.click(screen.getByRole('button', { name: button }));
    await settle();
    expect(bridge.callsOf(command)).toHaveLength(1);
  });

  it('shows the default models’ total size and downloads them in one go, keeping a failure on its model', async () => {
    const user = await show();
    for (let step = 1; step < 4; step++) await user.click(screen.getByRole('button', { name: 'Skip' }));
    await settle();
    // 460 MB + 628 KiB + 6.6 MiB + 96.7 MiB, as the program counts sizes.
    expect(screen.getByText('4 models, 564 MB in all; 564 MB still to download.')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Download the models (564 MB)' }));
    await settle();
    expect(bridge.callsOf('models_download')).toHaveLength(4);
    bridge.emit('models://progress', { id: PARAKEET, fraction: 0.5, state: 'downloading', error: null });
    await settle();
    expect(screen.getByRole('progressbar', { name: 'Downloading the speech models' })).toBeInTheDocument();
    bridge.emit('models://progress', { id: PARAKEET, fraction: 0.5, state: 'failed', error: UNREACHABLE });
    await settle();
    expect(screen.getByText(UNREACHABLE)).toBeInTheDocument();
  });

  it('says once that the models could not be downloaded, offers to try again and what going on without them means', async () => {
    const user = await show();
    for (let step = 1; step < 4; step++) await user.click(screen.getByRole('button', { name: 'Skip' }));
    await settle();
    expect(screen.getByText(/wait to be transcribed until the models are installed/)).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Download the models (564 MB)' }));
    await settle();
    for (const { id } of bridge.callsOf('models_download'))
      bridge.emit('models://progress', { id, fraction: 0, state: 'failed', error: `${String(id)}${UNREACHABLE_TAIL}` });
    await settle();

    expect(screen.getAllByRole('alert').map((line) => line.textContent)).toEqual([DEFAULTS_UNREACHABLE]);
    expect(screen.queryByRole('button', { name: 'Download the models (564 MB)' })).toBeNull();
    expect(screen.getByText(/wait to be transcribed until the models are installed/)).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Try again' }));
    await settle();
    expect(bridge.callsOf('models_download')).toHaveLength(8);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('shows why onboarding could not be marked done and still lets the person in', async () => {
    bridge.refuse('finish_onboarding', 'Orvek could not start its account connection. Restart Orvek and try again.');
    const user = await show();
    for (let step = 1; step < 4; step++) await user.click(screen.getByRole('button', { name: 'Skip' }));
    await user.click(screen.getByRole('button', { name: 'Finish' }));
    await settle();
    expect(screen.getByRole('alert')).toHaveTextContent('Orvek could not start its account connection.');
    expect(onfinished).not.toHaveBeenCalled();
    await user.click(screen.getByRole('button', { name: 'Open Orvek anyway' }));
    expect(onfinished).toHaveBeenCalledOnce();
  });
});
