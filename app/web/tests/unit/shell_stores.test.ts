import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { followTheme, resolveTheme } from '../../src/lib/theme.svelte';
import { SettingsStore } from '../../src/stores/settings.svelte';
import { MAX_ERRORS, ShellStore } from '../../src/stores/shell.svelte';
import { SidebarStore } from '../../src/stores/sidebar.svelte';
import { UpdateStore } from '../../src/stores/update.svelte';
import { FakeBridge, settle } from './fake_bridge';
import { BREAKER_TEXT, SLEEP_WARNING, updateView } from './shell_fixtures';


let bridge: FakeBridge;
const stops: (() => void)[] = [];

beforeEach(() => {
  bridge = new FakeBridge({ startup_warnings: [], breaker_notice: null });
});

afterEach(() => {
  for (const stop of stops.splice(0)) stop();
  bridge.uninstall();
  vi.useRealTimers();
});

function shellStore(): ShellStore {
  const store = new ShellStore();
  store.start();
  stops.push(() => store.stop());
  return store;
}

describe('the banners\' store', () => {
  it('shows the start-up warnings until dismissed, also after they are read again', async () => {
    bridge.on('startup_warnings', [SLEEP_WARNING, 'Super+Alt+Shift+R could not be registered. Another app may be using it.']);
    const store = shellStore();
    await settle();
    expect(store.warnings).toHaveLength(2);
    store.dismissWarning(SLEEP_WARNING);
    await store.loadWarnings();
    expect(store.warnings).toEqual(['Super+Alt+Shift+R could not be registered. Another app may be using it.']);
  });

  it('keeps app errors as sentences, each once, the newest few', async () => {
    const store = shellStore();
    await settle();
    bridge.emit('app://error', { message: 'broken.wav: That file is not audio Orvek can read.' });
    bridge.emit('app://error', { message: 'Recording stopped: the disk is full.' });
    bridge.emit('app://error', { message: 'broken.wav: That file is not audio Orvek can read.' });
    expect(store.errors.map((error) => error.message)).toEqual([
      'Recording stopped: the disk is full.',
      'broken.wav: That file is not audio Orvek can read.',
    ]);
    for (let i = 0; i < 10; i++) bridge.emit('app://error', { message: `Failure ${i}.` });
    expect(store.errors).toHaveLength(MAX_ERRORS);
    expect(store.errors.at(-1)!.message).toBe('Failure 9.');
    store.dismissError(store.errors.at(-1)!.id);
    expect(store.errors.at(-1)!.message).toBe('Failure 8.');
    // A sentence the back end takes back goes; the others stay.
    bridge.emit('app://error-withdrawn', { message: 'Failure 7.' });
    expect(store.errors.map((error) => error.message)).toEqual(['Failure 6.', 'Failure 8.']);
  });

  it('shows the breaker from its notice or its event, and clears it only when Try again succeeds', async () => {
    bridge.on('breaker_notice', BREAKER_TEXT);
    const store = shellStore();
    await settle();
    expect(store.breaker).toBe(BREAKER_TEXT);

    bridge.refuse('reset_breaker', 'Something went wrong in the app. Try again.');
    await store.resetBreaker();
    expect(store.breaker).toBe(BREAKER_TEXT);
    expect(store.breakerError).toBe('Something went wrong in the app. Try again.');

    bridge.on('reset_breaker', null);
    await store.resetBreaker();
    expect(store.breaker).toBeNull();
    expect(store.breakerError).toBeNull();

    bridge.emit('breaker://tripped', { message: BREAKER_TEXT });
    expect(store.breaker).toBe(BREAKER_TEXT);
  });

  it('keeps the latest permission notice of each kind and opens its settings page', async () => {
    const store = shellStore();
    await settle();
    bridge.emit('permission://needed', { kind: 'microphone', message: 'First.' });
    bridge.emit('permission://needed', { kind: 'system_audio', message: 'Sound.' });
    bridge.emit('permission://needed', { kind: 'microphone', message: 'Again.' });
    expect(store.permissions.map((notice) => notice.message)).toEqual(['Sound.', 'Again.']);

    bridge.refuse('open_privacy_settings', 'Settings did not open. Open it from your desktop\'s menu, then go to Privacy.');
    await store.openPrivacySettings('microphone');
    expect(bridge.callsOf('open_privacy_settings')).toEqual([{ kind: 'microphone' }]);
    expect(store.permissionErrors.microphone).toMatch(/^Settings did not open/);
    store.dismissPermission('microphone');
    expect(store.permissions.map((notice) => notice.kind)).toEqual(['system_audio']);
    expect(store.permissionErrors.microphone).toBeUndefined();
  });
});

describe('the update store', () => {
  it.each([
    ['nothing is ready', updateView({ lastCheck: 'Orvek is up to date.' }), false, ''],
    [
      'an update is ready',
      updateView({ readyVersion: '0.7.0', lastCheck: 'Version 0.7.0 is ready. It installs after the recording ends.' }),
      true,
      'Version 0.7.0 is ready. It installs after the recording ends.',
    ],
    [
      'the last check speaks of something else',
      updateView({ readyVersion: '0.7.0', lastCheck: 'The update server could not be reached.', lastOk: false }),
      true,
      'Version 0.7.0 is ready.',
    ],
  ])('when %s', async (_case, view, shown, sentence) => {
    bridge.on('update_status', view);
    const store = new UpdateStore();
    await store.load();
    expect(store.shown).toBe(shown);
    expect(store.sentence).toBe(sentence);
  });

  it('installs on Install now, shows a refusal, and puts a version off with Later', async () => {
    bridge.on('update_status', updateView({ readyVersion: '0.7.0' }));
    bridge.refuse('install_update_now', 'There is no update ready. Use Check now first.');
    const store = new UpdateStore();
    await store.load();
    expect(store.installable).toBe(true);
    await store.install();
    expect(store.error).toBe('There is no update ready. Use Check now first.');

    bridge.on('install_update_now', updateView({ readyVersion: '0.7.0', lastCheck: 'Installing version 0.7.0. The app restarts.' }));
    await store.install();
    expect(store.error).toBeNull();
    expect(store.sentence).toBe('Installing version 0.7.0. The app restarts.');

    store.later();
    expect(store.shown).toBe(false);
    bridge.on('check_for_update', updateView({ readyVersion: '0.8.0' }));
    await store.check();
    expect(store.shown).toBe(true);
  });

  it('reads the status again while it runs, as the updater sends no event', async () => {
    vi.useFakeTimers();
    bridge.on('update_status', updateView());
    const store = new UpdateStore();
    store.start(1000);
    stops.push(() => store.stop());
    await vi.advanceTimersByTimeAsync(3500);
    expect(bridge.callsOf('update_status')).toHaveLength(4);
    store.stop();
    await vi.advanceTimersByTimeAsync(5000);
    expect(bridge.callsOf('update_status')).toHaveLength(4);
  });
});

describe('the sidebar counts', () => {
  it('are read at start and once again for a burst of changed meetings', async () => {
    let people = 1;
    bridge.on('sidebar_counts', () => ({ needsYou: 2, people: people++, followUps: 0, calendarToday: null }));
    const store = new SidebarStore();
    store.start();
    stops.push(() => store.stop());
    await store.idle();
    expect(store.counts).toEqual({ needsYou: 2, people: 1, followUps: 0, calendarToday: null });

    for (let i = 0; i < 20; i++) bridge.emit('meeting://updated', { id: `M${i}` });
    await store.idle();
    expect(bridge.callsOf('sidebar_counts')).toHaveLength(2);
    expect(store.counts?.people).toBe(2);
  });
});

// A desktop preference the test can turn.
class FakeMedia extends EventTarget {
  constructor(public matches: boolean) {
    super();
  }
  turn(matches: boolean): void {
    this.matches = matches;
    this.dispatchEvent(new Event('change'));
  }
}

describe('the theme', () => {
  it.each([
    ['light', false, 'light'],
    ['light', true, 'light'],
    ['dark', false, 'dark'],
    ['system', false, 'light'],
    ['system', true, 'dark'],
  ] as const)('%s on a desktop that prefers dark: %s gives %s', (setting, desktopDark, scheme) => {
    expect(resolveTheme(setting, desktopDark)).toBe(scheme);
  });

  async function followed(theme: 'system' | 'light' | 'dark', desktopDark: boolean) {
    bridge.on('get_settings', { theme, themeVariant: null });
    const media = new FakeMedia(desktopDark);
    const root = document.createElement('div');
    stops.push(followTheme({ settings: new SettingsStore(), media: media as unknown as MediaQueryList, root }));
    await settle();
    flushSync();
    return { media, root };
  }

  it('applies the setting and switches live on "settings://theme"', async () => {
    const { root } = await followed('dark', false);
    expect(root.dataset.theme).toBe('dark');
    bridge.emit('settings://theme', { theme: 'light', themeVariant: null });
    flushSync();
    expect(root.dataset.theme).toBe('light');
  });

  it('follows the desktop while the setting is "system", and only then', async () => {
    const { media, root } = await followed('system', false);
    expect(root.dataset.theme).toBe('light');
    media.turn(true);
    flushSync();
    expect(root.dataset.theme).toBe('dark');
    bridge.emit('settings://theme', { theme: 'light', themeVariant: null });
    media.turn(true);
    flushSync();
    expect(root.dataset.theme).toBe('light');
  });

  it('keeps following for one part of the window when another stops', async () => {
    bridge.on('get_settings', { theme: 'light', themeVariant: null });
    const store = new SettingsStore();
    const media = new FakeMedia(false) as unknown as MediaQueryList;
    const [page, surface] = [document.createElement('div'), document.createElement('div')];
    const stopPage = followTheme({ settings: store, media, root: page });
    stops.push(followTheme({ settings: store, media, root: surface }));
    await settle();
    stopPage();
    bridge.emit('settings://theme', { theme: 'dark', themeVariant: null });
    flushSync();
    expect(surface.dataset.theme).toBe('dark');
  });

  it('keeps a theme heard while the settings were still being read', async () => {
    let answer: (value: unknown) => void = () => {};
    bridge.on('get_settings', () => new Promise((resolve) => (answer = resolve)));
    const store = new SettingsStore();
    store.start();
    stops.push(() => store.stop());
    bridge.emit('settings://theme', { theme: 'dark', themeVariant: null });
    answer({ theme: 'light', themeVariant: null });
    await settle();
    expect(store.theme).toBe('dark');
  });
});
