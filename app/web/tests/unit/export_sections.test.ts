import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { Turn } from '../../src/bridge/types/meeting';
import ExportMenu from '../../src/pages/meeting/sections/ExportMenu.svelte';
import ExportOutcome from '../../src/pages/meeting/sections/ExportOutcome.svelte';
import RecordingElsewhere from '../../src/pages/meeting/sections/RecordingElsewhere.svelte';
import { detailOf, MEETING_ID } from './brief_fixtures';
import { FakeBridge, settle } from './fake_bridge';

const SAVED = '/home/anna/Downloads/2026-10-27 Budget review.md';
const NOT_SAVED = 'The file could not be saved to your Downloads folder.';

const TURN: Turn = { id: 't1', trackKind: 'mixed', speakerKey: 'imp:0', startMs: 1_000, endMs: 3_000, text: 'Morning.' };

let bridge: FakeBridge;

beforeEach(() => {
  bridge = new FakeBridge();
});

afterEach(() => bridge.uninstall());

async function show(component: typeof ExportMenu | typeof RecordingElsewhere, turns: Turn[] = [TURN]) {
  const user = userEvent.setup();
  const detail = detailOf({ mixPath: null, audioOnServer: true, turns });
  render(component, { props: { meetingId: MEETING_ID, detail } });
  if (component === ExportMenu) render(ExportOutcome);
  await settle();
  return user;
}

describe('exporting the meeting', () => {
  it.each([
    ['Markdown', 'md'],
    ['Plain text', 'txt'],
    ['Subtitles (SRT)', 'srt'],
    ['Subtitles (WebVTT)', 'vtt'],
    ['Word document', 'docx'],
  ])('writes it as %s and says where the file went', async (label, format) => {
    bridge.on('export_meeting', SAVED);
    const user = await show(ExportMenu);
    await user.click(screen.getByRole('button', { name: 'Export' }));
    await user.click(await screen.findByRole('menuitem', { name: label }));
    await settle();
    expect(bridge.callsOf('export_meeting')).toEqual([{ id: MEETING_ID, format }]);
    expect(screen.getByRole('status')).toHaveTextContent(`Saved to ${SAVED}`);
  });

  it('offers no subtitles for a meeting without a transcript', async () => {
    const user = await show(ExportMenu, []);
    await user.click(screen.getByRole('button', { name: 'Export' }));
    const offered = (await screen.findAllByRole('menuitem')).map((item) => item.textContent?.trim());
    expect(offered).toEqual(['Markdown', 'Plain text', 'Word document']);
  });

  it('spells out a bidirectional control in the path it names, in an isolate of its own', async () => {
    bridge.on('export_meeting', '/home/anna/Downloads/Exports \u202Eseton/2026-10-27 Plan.md');
    const user = await show(ExportMenu);
    await user.click(screen.getByRole('button', { name: 'Export' }));
    await user.click(await screen.findByRole('menuitem', { name: 'Markdown' }));
    await settle();
    const saved = screen.getByRole('status');
    expect(saved).toHaveTextContent('Saved to /home/anna/Downloads/Exports [U+202E]seton/2026-10-27 Plan.md');
    expect(saved.querySelector('bdi')).toHaveTextContent(/^\/home\/anna/);
  });

  it('shows the sentence when the file could not be written, and the menu stays usable', async () => {
    bridge.refuse('export_meeting', NOT_SAVED);
    const user = await show(ExportMenu);
    await user.click(screen.getByRole('button', { name: 'Export' }));
    await user.click(await screen.findByRole('menuitem', { name: 'Markdown' }));
    await settle();
    expect(screen.getByRole('alert')).toHaveTextContent(NOT_SAVED);
    expect(screen.queryByRole('status')).toBeNull();
    expect(screen.getByRole('button', { name: 'Export' })).toBeEnabled();
  });
});

describe('a recording that is only on another device', () => {
  it('asks the sync service for it and shows the download under way', async () => {
    bridge.on('sync_download_recording', null);
    const user = await show(RecordingElsewhere);
    expect(screen.getByText(/The recording of this meeting is on another device/)).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Download recording' }));
    await settle();
    expect(bridge.callsOf('sync_download_recording')).toEqual([{ meetingId: MEETING_ID }]);
    expect(screen.getByRole('status')).toHaveTextContent('Downloading the recording from your other device…');
    expect(screen.getByRole('progressbar', { name: 'Downloading the recording' })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Download recording' })).toBeNull();
  });

  it('shows why it cannot be downloaded, and lets the person try again', async () => {
    bridge.refuse('sync_download_recording', 'Downloading recordings is off on this device.');
    const user = await show(RecordingElsewhere);
    await user.click(screen.getByRole('button', { name: 'Download recording' }));
    await settle();
    expect(screen.getByRole('alert')).toHaveTextContent('Downloading recordings is off on this device.');
    expect(screen.getByRole('button', { name: 'Download recording' })).toBeEnabled();
  });
});
