import AudioLines from '@lucide/svelte/icons/audio-lines';
import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import Banners from '../../src/shell/Banners.svelte';
import Sidebar from '../../src/shell/Sidebar.svelte';
import { router } from '../../src/lib/router.svelte';
import { CollectionsStore } from '../../src/stores/collections.svelte';
import { RecordingStore } from '../../src/stores/recording.svelte';
import { ShellStore } from '../../src/stores/shell.svelte';
import { SidebarStore } from '../../src/stores/sidebar.svelte';
import { UpdateStore } from '../../src/stores/update.svelte';
import { FakeBridge, settle } from './fake_bridge';
import { recordingStatus } from './recording_fixtures';
import { BREAKER_TEXT, SLEEP_WARNING, SYSTEM_AUDIO_TEXT, updateView } from './shell_fixtures';


let bridge: FakeBridge;
let notices: ShellStore;
let updates: UpdateStore;

beforeEach(() => {
  bridge = new FakeBridge({
    startup_warnings: [SLEEP_WARNING],
    breaker_notice: null,
    update_status: updateView(),
  });
  notices = new ShellStore();
  updates = new UpdateStore();
});

afterEach(() => {
  notices.stop();
  updates.stop();
  bridge.uninstall();
});

async function banners() {
  notices.start();
  await updates.load();
  render(Banners, { props: { notices, updates } });
  await settle();
}

describe('the banners', () => {
  it('show a start-up warning and an app error, and the error can be dismissed', async () => {
    await banners();
    bridge.emit('app://error', { message: 'broken.wav: That file is not audio Orvek can read.' });
    await settle();

    expect(screen.getByRole('status')).toHaveTextContent(SLEEP_WARNING);
    const error = screen.getByRole('alert');
    expect(error).toHaveTextContent('broken.wav: That file is not audio Orvek can read.');
    const [dismissError] = screen.getAllByRole('button', { name: 'Dismiss' }).filter((b) => error.contains(b));
    await userEvent.click(dismissError!);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByRole('status')).toHaveTextContent(SLEEP_WARNING);
  });

  it('show how far the start’s upgrade of the library is, until it is over', async () => {
    await banners();
    bridge.emit('library://upgrading', { done: 4200, all: 10000 });
    await settle();
    const line = screen.getAllByRole('status').find((s) => s.textContent?.includes('Upgrading the library'));
    expect(line).toHaveTextContent('Upgrading the library for the new search.');
    expect(line).toHaveTextContent('4,200 of 10,000 lines of transcript');
    expect(screen.getByRole('progressbar', { name: 'Library upgrade' })).toHaveAttribute('aria-valuenow', '42');

    bridge.emit('library://upgrading', { done: 10000, all: 10000 });
    await settle();
    expect(screen.queryByText(/Upgrading the library/)).toBeNull();
    expect(screen.queryByRole('progressbar')).toBeNull();
  });

  it('drop the refusals of reads made while the start upgraded the library, and show none until the start is over', async () => {
    const STILL_STARTING = 'The app is still starting. Try again in a moment.';
    bridge.refuse('startup_warnings', STILL_STARTING).refuse('breaker_notice', STILL_STARTING);
    await banners();
    expect(screen.getByRole('alert')).toHaveTextContent(STILL_STARTING);

    bridge.emit('library://upgrading', { done: 4200, all: 10000 });
    await settle();
    expect(screen.queryByText(STILL_STARTING)).toBeNull();
    expect(screen.getByText('Upgrading the library for the new search.')).toBeInTheDocument();

    // Over, while the rest of the start runs: the window comes back to it.
    bridge.emit('library://upgrading', { done: 10000, all: 10000 });
    window.dispatchEvent(new Event('focus'));
    await notices.loadWarnings();
    await settle();
    expect(screen.queryByText(/Upgrading the library/)).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(notices.startRunning).toBe(true);
  });

  it('offer Try again for a tripped breaker and show its refusal beside it', async () => {
    bridge.refuse('reset_breaker', 'Something went wrong in the app. Try again.');
    await banners();
    bridge.emit('breaker://tripped', { message: BREAKER_TEXT });
    await settle();
    await userEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await settle();
    const alerts = screen.getAllByRole('alert').map((alert) => alert.textContent);
    expect(alerts.some((text) => text?.includes(BREAKER_TEXT))).toBe(true);
    expect(alerts).toContain('Something went wrong in the app. Try again.');
  });

  it.each([
    ['system_audio', SYSTEM_AUDIO_TEXT, '#/settings/audio', []],
    ['microphone', 'Linux is not letting Orvek use the microphone.', '#/meetings', [{ kind: 'microphone' }]],
  ] as const)('open the settings where a missing %s is mended', async (kind, message, address, asked) => {
    router.go('/meetings');
    bridge.on('open_privacy_settings', null);
    await banners();
    bridge.emit('permission://needed', { kind, message });
    await settle();
    await userEvent.click(screen.getByRole('button', { name: 'Open Settings' }));
    await settle();
    expect(window.location.hash).toBe(address);
    expect(bridge.callsOf('open_privacy_settings')).toEqual(asked);
  });

  // What comes while the person works must not push the page down under
  // the pointer: it lies over the page instead.
  it('keep what was there before the first press above the page, and lay what comes later over it', async () => {
    await banners();
    await userEvent.click(screen.getByText(SLEEP_WARNING));
    bridge.emit('app://error', { message: 'broken.wav: That file is not audio Orvek can read.' });
    await settle();
    const sectionOf = (text: string) => screen.getByText(text).closest('section')!;
    expect(sectionOf(SLEEP_WARNING)).not.toHaveClass('over');
    expect(sectionOf('broken.wav: That file is not audio Orvek can read.')).toHaveClass('over');
  });

  // "This recording" means nothing once it has ended.
  it('take a recording’s permission notice away when the recording ends', async () => {
    const recorder = new RecordingStore();
    bridge.on('recording_status', recordingStatus(1));
    recorder.start();
    notices.start();
    render(Banners, { props: { notices, updates, recorder } });
    await settle();
    bridge.emit('permission://needed', { kind: 'system_audio', message: SYSTEM_AUDIO_TEXT });
    bridge.emit('recording://status', recordingStatus(2, { elapsedMs: 25_000 }));
    await settle();
    expect(screen.getByText(SYSTEM_AUDIO_TEXT)).toBeInTheDocument();
    bridge.emit('recording://status', recordingStatus(3, { state: 'idle' }));
    await settle();
    expect(screen.queryByText(SYSTEM_AUDIO_TEXT)).toBeNull();
    expect(screen.getByText(SLEEP_WARNING)).toBeInTheDocument();
    recorder.stop();
  });

  it('offer Install now for an update that is ready', async () => {
    bridge.on('update_status', updateView({ lastCheck: 'Version 0.7.0 is ready.', readyVersion: '0.7.0' }));
    bridge.on('install_update_now', () => new Promise(() => {}));
    await banners();
    expect(screen.getByText('Version 0.7.0 is ready.')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'Install now' }));
    expect(bridge.callsOf('install_update_now')).toHaveLength(1);
    expect(screen.getByRole('button', { name: 'Installing…' })).toHaveAttribute('aria-disabled', 'true');
  });
});

describe('the sidebar', () => {
  it('links each page with its count, the current one marked', async () => {
    bridge.on('sidebar_counts', { needsYou: 3, people: 12, followUps: 0, calendarToday: null });
    const counts = new SidebarStore();
    counts.start();
    await counts.idle();
    router.go('/meetings/01JC0000000000000000000001');
    render(Sidebar, {
      props: {
        counts,
        entries: [
          { label: 'Meetings', path: '/meetings', icon: AudioLines },
          { label: 'Needs you', path: '/needs-you', icon: AudioLines, count: 'needsYou' },
          { label: 'Follow-ups', path: '/follow-ups', icon: AudioLines, count: 'followUps' },
        ],
      },
    });
    counts.stop();

    expect(screen.getByRole('link', { name: 'Meetings' })).toHaveAttribute('aria-current', 'page');
    expect(screen.getByRole('link', { name: 'Needs you 3' })).toHaveAttribute('href', '#/needs-you');
    expect(screen.getByRole('link', { name: 'Follow-ups' })).not.toHaveAttribute('aria-current');
  });

  // A collection deleted on another device goes from the list: were the
  // collections between the pages, every page under them would move up.
  it('lists the collections after every page, so one that goes moves no page', async () => {
    const stored = [
      { id: 'col_work', name: 'Work', parentId: null, colorIdx: null, count: 2, agentName: null },
      { id: 'col_home', name: 'Home', parentId: null, colorIdx: null, count: 1, agentName: null },
    ];
    bridge.on('list_collections', () => stored).on('meeting_tags', []).on('sidebar_counts', null);
    const library = new CollectionsStore();
    library.start();
    await settle();
    await library.idle();
    render(Sidebar, {
      props: {
        library,
        entries: [
          { label: 'Meetings', path: '/meetings', icon: AudioLines },
          { label: 'Needs you', path: '/needs-you', icon: AudioLines },
        ],
      },
    });
    const pages = () => screen.getAllByRole('link').filter((link) => !link.closest('[aria-label="Collections"]'));
    const lastPage = pages().filter((link) => link.matches('.nav-link')).at(-1)!;
    expect(lastPage).toHaveTextContent('Needs you');
    const work = screen.getByRole('link', { name: /^Work,/ });
    expect(lastPage.compareDocumentPosition(work) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();

    library.stop();
  });
});
