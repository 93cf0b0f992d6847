import { render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { DetectSettingsPatch, DetectSettingsView, DetectStatus } from '../../src/bridge/types/detect';
import DetectionSection from '../../src/pages/settings/detection/DetectionSection.svelte';
import { DetectStore } from '../../src/stores/detect.svelte';
import { DetectSettingsStore } from '../../src/stores/detect_settings.svelte';
import { PermissionsStore } from '../../src/stores/permissions.svelte';
import { detectStatus } from './detect_fixtures';
import { WHATSAPP_NOTE, settingsView } from './detect_settings_fixtures';
import { FakeBridge, answerNewestFirst, holdAnswers, settle } from './fake_bridge';
import { pressSpace } from './quick_presses';

const paused = (until: number): DetectStatus => ({ ...detectStatus(null), watching: false, pausedUntil: until });

let bridge: FakeBridge;
let detect: DetectStore;

beforeEach(() => {
  bridge = new FakeBridge({
    get_detect_settings: () => settingsView(),
    detect_status: () => detectStatus(null),
    notification_permission: 'not_asked',
  });
  detect = new DetectStore();
});

afterEach(() => {
  detect.stop();
  bridge.uninstall();
});

async function show() {
  render(DetectionSection, {
    props: { store: new DetectSettingsStore(), detect, permissions: new PermissionsStore() },
  });
  await settle();
  return userEvent.setup();
}

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const rowOf = (element: HTMLElement) => element.closest('li, .setting') as HTMLElement;

describe('a call app’s rule', () => {
  it('sends only that app, and shows what the back end saved', async () => {
    bridge.on('set_detect_settings', () =>
      settingsView({ appRules: settingsView().appRules.map((app) => (app.appId === 'zoom' ? { ...app, rule: 'never' } : app)) }),
    );
    const user = await show();
    await user.selectOptions(field('Zoom'), 'never');
    await settle();
    expect(bridge.callsOf('set_detect_settings')).toEqual([{ patch: { appRules: { zoom: 'never' } } }]);
    expect(field('Zoom').value).toBe('never');
  });

  it('goes back to the saved rule when the change is refused, with the sentence beside it', async () => {
    bridge.refuse('set_detect_settings', 'That app is not one Orvek knows.');
    const user = await show();
    await user.selectOptions(field('Microsoft Teams'), 'ask');
    await settle();
    expect(field('Microsoft Teams').value).toBe('always');
    expect(within(rowOf(field('Microsoft Teams'))).getByRole('alert')).toHaveTextContent('That app is not one Orvek knows.');
    expect(within(rowOf(field('Zoom'))).queryByRole('alert')).toBeNull();
  });

  it('shows why an app cannot be recognised here instead of a choice', async () => {
    await show();
    expect(screen.getByText(WHATSAPP_NOTE)).toBeInTheDocument();
    expect(screen.queryByLabelText('WhatsApp')).toBeNull();
  });

  it('forgets a meeting title’s rule', async () => {
    bridge.on('set_detect_settings', () => settingsView({ meetingRules: [] }));
    const user = await show();
    await user.click(screen.getByRole('button', { name: 'Forget the rule for weekly sync' }));
    await settle();
    expect(bridge.callsOf('set_detect_settings')).toEqual([{ patch: { meetingRules: { 'weekly sync': null } } }]);
    expect(screen.queryByText('weekly sync')).toBeNull();
  });
});

describe('a detection setting', () => {
  it.each<[string, (user: ReturnType<typeof userEvent.setup>) => Promise<void>, object, unknown, string]>([
    ['Call detection', (user) => user.click(field('Call detection')), { callDetection: false }, true, 'io: disk full'],
    ['Floating recorder', (user) => user.click(field('Floating recorder')), { showCapsule: false }, true, 'io: disk full'],
    [
      'End a conversation after',
      async (user) => {
        await user.clear(field('End a conversation after'));
        await user.type(field('End a conversation after'), '45');
        field('End a conversation after').blur();
      },
      { alwaysOn: { splitAfterMin: 45 } },
      '3',
      'Split after must be 1 to 30 minutes.',
    ],
    [
      'When the screen locks',
      (user) => user.click(field('When the screen locks')),
      { alwaysOn: { pauseOnLock: false } },
      true,
      'io: disk full',
    ],
  ])('%s: a refused change shows its sentence and the saved value again', async (label, act, patch, saved, sentence) => {
    bridge.refuse('set_detect_settings', sentence);
    const user = await show();
    await act(user);
    await settle();
    expect(bridge.callsOf('set_detect_settings').at(-1)).toEqual({ patch });
    const control = field(label);
    expect(control.type === 'checkbox' ? control.checked : control.value).toBe(saved);
    expect(within(rowOf(control)).getByRole('alert')).toHaveTextContent(sentence);
  });

  // Four quick presses: the first goes, each later one takes the place of
  // the one still waiting, and the box and what is stored end on the last
  // (answered at once, newest first, they would end on the first).
  it.each([
    ['Floating recorder', (view: DetectSettingsView) => view.showCapsule],
    ['When the screen locks', (view: DetectSettingsView) => view.alwaysOn.pauseOnLock],
  ] as const)('%s: four quick presses of Space end on the last, whatever order the answers come in', async (label, read) => {
    let stored = settingsView();
    bridge.on('get_detect_settings', () => stored);
    const held = holdAnswers(bridge, 'set_detect_settings', (args) => {
      const { alwaysOn, ...rest } = args.patch as DetectSettingsPatch;
      return (stored = { ...stored, ...rest, alwaysOn: { ...stored.alwaysOn, ...alwaysOn } } as DetectSettingsView);
    });
    await show();
    const box = field(label);
    const before = box.checked;
    await pressSpace(box, 4);
    await answerNewestFirst(held);
    expect(box.checked).toBe(before);
    expect(read(stored)).toBe(before);
    expect(bridge.callsOf('set_detect_settings')).toHaveLength(2);
  });

  it('turns always-on listening on through its own command and reads the settings again', async () => {
    bridge.on('set_always_on', () => ({
      ...detectStatus(null),
      alwaysOn: { state: 'listening', reason: null, conversationStartedAt: null, todayCount: 2 },
    }));
    const user = await show();
    bridge.on('get_detect_settings', () => settingsView({ alwaysOn: { ...settingsView().alwaysOn, enabled: true } }));
    await user.click(field('Always-on listening'));
    bridge.emit('detect://status', {
      ...detectStatus(null),
      alwaysOn: { state: 'listening', reason: null, conversationStartedAt: null, todayCount: 2 },
    });
    await settle();
    expect(bridge.callsOf('set_always_on')).toEqual([{ on: true }]);
    expect(field('Always-on listening')).toBeChecked();
    expect(screen.getByText('Listening. 2 conversations today.')).toBeInTheDocument();
  });

  it('keeps start at login off where it cannot be turned on, saying why', async () => {
    bridge.on('get_detect_settings', () =>
      settingsView({
        startAtLoginAllowed: false,
        startAtLoginNote: 'Off while Restricted mode is on, so Orvek never opens at login by itself.',
      }),
    );
    await show();
    expect(field('Start at login')).toBeDisabled();
    expect(screen.getByText('Off while Restricted mode is on, so Orvek never opens at login by itself.')).toBeInTheDocument();
  });
});

describe('pausing call detection', () => {
  it('pauses for the chosen time, shows the pause until it ends, and resumes', async () => {
    const end = Date.now() + 60 * 60_000;
    bridge.on('pause_detection', (args) => (args.minutes ? paused(end) : detectStatus(null)));
    const user = await show();
    expect(screen.getByText('Watching for calls.')).toBeInTheDocument();
    await user.selectOptions(screen.getByLabelText('Pause detection'), '60');
    await user.click(screen.getByRole('button', { name: 'Pause' }));
    await settle();
    expect(bridge.callsOf('pause_detection')).toEqual([{ minutes: 60 }]);
    expect(screen.getByText(/^Paused until /)).toBeInTheDocument();
    expect(screen.getByText(/^Call detection is paused until .+\.$/)).toBeInTheDocument();

    // The pause ends by itself: the back end says so.
    bridge.emit('detect://status', detectStatus(null));
    await settle();
    expect(screen.queryByText(/^Paused until /)).toBeNull();

    bridge.emit('detect://status', paused(end));
    await settle();
    await user.click(screen.getByRole('button', { name: 'Resume now' }));
    await settle();
    expect(bridge.callsOf('pause_detection').at(-1)).toEqual({});
    expect(screen.getByText('Watching for calls.')).toBeInTheDocument();
  });

  it('shows a refused pause beside it', async () => {
    bridge.refuse('pause_detection', 'Call detection is still starting. Try again in a moment.');
    const user = await show();
    await user.click(screen.getByRole('button', { name: 'Pause' }));
    await settle();
    expect(within(rowOf(field('Pause detection'))).getByRole('alert')).toHaveTextContent('Call detection is still starting.');
  });
});

describe('notifications', () => {
  it('asks for them, and then offers the desktop’s settings when they are off', async () => {
    bridge.on('request_notification_permission', 'off');
    const user = await show();
    expect(screen.getByText('Not asked yet.')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Allow notifications' }));
    await settle();
    expect(bridge.callsOf('request_notification_permission')).toHaveLength(1);
    expect(screen.getByRole('button', { name: 'Open notification settings' })).toBeInTheDocument();
  });
});
