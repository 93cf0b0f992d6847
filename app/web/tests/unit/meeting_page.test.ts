import { fireEvent, render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { ImportedView, MeetingDetail } from '../../src/bridge/types/meeting';
import MeetingPage from '../../src/pages/meeting/MeetingPage.svelte';
import { MeetingStore } from '../../src/stores/meeting.svelte';
import { PlayerStore } from '../../src/stores/player.svelte';
import { NO_AGENT } from '../../src/stores/handoffs.svelte';
import { FakeBridge, settle } from './fake_bridge';
import { detail, fakePlayer, MEETING_ID, MIX, sizedLayout } from './meeting_fixtures';

let bridge: FakeBridge;
let restoreLayout: () => void;
let record: MeetingDetail;

beforeEach(() => {
  restoreLayout = sizedLayout();
  record = detail();
  bridge = new FakeBridge({
    get_meeting: () => ({ ...record, words: [] }),
    meeting_words: () => record.words,
    list_marks: [{ id: 'M1', meetingId: MEETING_ID, atMs: 7000, kind: 'note', text: 'Decision', createdAt: 1 }],
    meeting_marks: [],
    meeting_tags: [{ name: 'Budget', count: 3 }],
  });
});

afterEach(() => {
  bridge.uninstall();
  restoreLayout();
});

// The page at `at` (on the transcript the address names), its recording
// read as `seconds` long.
async function show(at = '', transcript = '', seconds = 18) {
  const fake = fakePlayer();
  const player = new PlayerStore(fake.options);
  const store = new MeetingStore();
  const shown = render(MeetingPage, { params: [MEETING_ID, at, transcript], store, player });
  await settle();
  fake.media.loadedWith(seconds);
  await settle();
  return { ...shown, ...fake, player, store, user: userEvent.setup() };
}

describe('the meeting page', () => {
  it('shows the meeting and opens at the moment in its address, the turn there marked and the player there', async () => {
    const { container, media, player, rerender } = await show('7500');
    expect(screen.getByRole('button', { name: 'Budget review' })).toBeInTheDocument();
    expect(screen.getByText('Zoom')).toBeInTheDocument();
    expect(media.src).toBe(`media:${MIX}`);
    expect(player.positionMs).toBe(7500);
    expect(container.querySelector('.turn.current')).toHaveTextContent('w2_0 w2_1 w2_2');
    const marks = screen.getByRole('region', { name: 'Marks' });
    expect(within(marks).getByRole('button', { name: 'Play from 0:07: Decision' })).toBeInTheDocument();

    // Search opening another passage of the same meeting moves there, without reading it again.
    await rerender({ params: [MEETING_ID, '15000'] });
    await settle();
    expect(player.positionMs).toBe(15_000);
    expect(container.querySelector('.turn.current')).toHaveTextContent('w5_0');
    expect(bridge.callsOf('get_meeting')).toHaveLength(1);
  });

  it('plays from a turn clicked, and Space plays and pauses unless a field has the focus', async () => {
    const { container, media, user } = await show();
    await user.click(screen.getByText('w3_1'));
    await settle();
    expect(media.currentTime).toBe(10);
    expect(media.paused).toBe(false);

    media.reach(13.2);
    await settle();
    expect(container.querySelector('.turn.current')).toHaveTextContent('w4_0');

    await user.keyboard(' ');
    expect(media.paused).toBe(true);
    await user.keyboard(' ');
    expect(media.paused).toBe(false);
    await user.click(screen.getByRole('button', { name: 'Budget review' }));
    await user.keyboard(' ');
    expect(media.paused).toBe(false);
    expect(screen.getByRole('textbox', { name: 'Title' })).toHaveValue(' ');
  });

  it('renames in place: Enter keeps the title, Escape puts it back, a refusal keeps what was typed', async () => {
    const { container, user } = await show();
    bridge.refuse('rename_meeting', 'A title holds a control character.');
    await user.click(screen.getByRole('button', { name: 'Budget review' }));
    const field = screen.getByRole('textbox', { name: 'Title' });
    await user.clear(field);
    await user.type(field, 'Q3 budget{Enter}');
    const header = container.querySelector('header')!;
    expect(await within(header).findByRole('alert')).toHaveTextContent('A title holds a control character.');
    expect(screen.getByRole('textbox', { name: 'Title' })).toHaveValue('Q3 budget');

    await user.keyboard('{Escape}');
    expect(screen.getByRole('button', { name: 'Budget review' })).toHaveFocus();
    expect(within(header).queryByRole('alert')).toBeNull();

    bridge.on('rename_meeting', (args: Record<string, unknown>) => args.title);
    await user.click(screen.getByRole('button', { name: 'Budget review' }));
    await user.clear(screen.getByRole('textbox', { name: 'Title' }));
    await user.type(screen.getByRole('textbox', { name: 'Title' }), 'Q3 budget{Enter}');
    await settle();
    expect(bridge.callsOf('rename_meeting').at(-1)).toEqual({ id: MEETING_ID, title: 'Q3 budget' });
    expect(screen.getByRole('button', { name: 'Q3 budget' })).toHaveFocus();
  });

  it('shows the start of a title longer than the app keeps, and all of it when asked', async () => {
    record = detail({}, { title: `Budget ${'review '.repeat(150_000)}` });
    const { user } = await show();
    const heading = screen.getByRole('heading', { level: 1 });
    expect(heading.textContent!.length).toBeLessThan(210);
    await user.click(screen.getByRole('button', { name: 'Show the whole title' }));
    expect(heading.textContent!.length).toBeGreaterThan(1_000_000);
    await user.click(screen.getByRole('button', { name: 'Show less of the title' }));
    expect(heading.textContent!.length).toBeLessThan(210);
  });

  it('shows a title renamed elsewhere without being opened again', async () => {
    const { store } = await show();
    record = detail({}, { title: 'Renamed by an assistant' });
    bridge.emit('meeting://updated', { id: MEETING_ID });
    await store.idle();
    await settle();
    expect(screen.getByRole('button', { name: 'Renamed by an assistant' })).toBeInTheDocument();
  });

  it('offers the transcript that came with an import beside the one made from the recording', async () => {
    record = detail({
      imported: { kind: 'imported:recording', receipt: 'From standup.txt: 12 turns', timing: 'estimated', attendees: ['Ana', 'Ben'] },
      importedTurns: [{ speaker: 'ANA', startMs: 0, endMs: 4000, text: 'Hello from the file' }],
    });
    await show();
    expect(screen.getByText('From standup.txt: 12 turns')).toBeInTheDocument();
    expect(screen.getByText('Attendees: Ana, Ben')).toBeInTheDocument();
    await fireEvent.click(screen.getByRole('button', { name: 'As imported' }));
    expect(screen.getByText('Hello from the file')).toBeInTheDocument();
    expect(screen.getByText('ANA')).toBeInTheDocument();
  });

  // Search found the passage in the imported transcript: the page opens on
  // it, that turn marked, and a later address without it opens the
  // recording's own.
  it('opens on the imported transcript its address names, the turn of the moment marked', async () => {
    record = detail({
      imported: { kind: 'imported:recording', receipt: 'From standup.txt: 2 turns', timing: 'estimated', attendees: [] },
      importedTurns: [
        { speaker: 'ANA', startMs: 0, endMs: 4000, text: 'Hello from the file' },
        { speaker: 'BEN', startMs: 9000, endMs: 12000, text: 'The file says budget here' },
      ],
    });
    const { container, rerender } = await show('9000', 'imported');
    expect(screen.getByRole('button', { name: 'As imported' })).toHaveAttribute('aria-pressed', 'true');
    expect(container.querySelector('.turn.current')).toHaveTextContent('The file says budget here');

    await rerender({ params: [MEETING_ID, '15000', ''] });
    await settle();
    expect(screen.getByRole('button', { name: 'From the recording' })).toHaveAttribute('aria-pressed', 'true');
    expect(container.querySelector('.turn.current')).toHaveTextContent('w5_0');
  });

  it('plays nothing when the recording is on another device only, and says why a meeting cannot be shown', async () => {
    record = detail({ mixPath: null, audioOnServer: true });
    const { media, unmount } = await show();
    expect(screen.queryByRole('button', { name: 'Play' })).toBeNull();
    expect(media.src).toBe('');
    unmount();

    bridge.refuse('get_meeting', 'That meeting no longer exists.');
    await show();
    expect(screen.getAllByRole('alert').map((line) => line.textContent)).toEqual(['That meeting no longer exists.']);
    expect(screen.getByRole('link', { name: 'Back to the meetings' })).toBeInTheDocument();
  });

  // Each failure renders the whole page, so each is a case of its own.
  const models = 'Transcription failed: cannot install model silero-vad: download of https://x/silero_vad.onnx failed';
  const failures = [
    {
      error: models,
      said: 'The speech models could not be downloaded, so this meeting was not transcribed.',
      detail: models,
    },
    {
      error: 'Transcription failed: onnxruntime: bad allocation',
      said: 'The speech engine could not transcribe this meeting.',
      detail: 'Transcription failed: onnxruntime: bad allocation',
    },
    { error: 'The transcription engine could not be started.', said: 'The transcription engine could not be started.', detail: null },
  ];
  it.each(failures)(
    'offers to transcribe a failed meeting again, says why in words first and shows the try: $said',
    async ({ error, said, detail: engineText }) => {
      bridge.on('transcribe_again', null);
      record = detail({ error }, { status: 'failed', error });
      const { user } = await show();
      expect(screen.getByText(said)).toHaveAttribute('role', 'alert');
      if (engineText) expect(screen.getByText(engineText)).not.toHaveAttribute('role');
      else expect(screen.queryByText(/^Transcription failed/)).toBeNull();
      const link = screen.queryByRole('link', { name: 'Open the speech models' });
      expect(link !== null).toBe(error === models);
      if (link) expect(link).toHaveAttribute('href', '#/models');

      await user.click(screen.getByRole('button', { name: 'Transcribe again' }));
      await settle();
      expect(bridge.callsOf('transcribe_again').at(-1)).toEqual({ id: MEETING_ID });
      expect(screen.getByText('Trying again…')).toHaveAttribute('role', 'status');
      // Its job ran and failed again before a read saw it processing.
      bridge.emit('pipeline://progress', { id: MEETING_ID, stage: 'queued', fraction: 0 });
      bridge.emit('meeting://updated', { id: MEETING_ID });
      await settle();
      expect(screen.getByText(/^Tried again at .*, and it failed again\.$/)).toBeInTheDocument();
      expect(screen.getByText(said)).toHaveAttribute('role', 'alert');
    },
  );

  it('shows a refusal to transcribe a failed meeting again', async () => {
    record = detail({ error: models }, { status: 'failed', error: models });
    const gone = 'The recording of this meeting is no longer on this computer, so it cannot be transcribed again.';
    bridge.refuse('transcribe_again', gone);
    const { user } = await show();
    await user.click(screen.getByRole('button', { name: 'Transcribe again' }));
    await settle();
    expect(screen.getByText(gone)).toBeInTheDocument();
  });

  it('deletes the meeting from its header after the list’s question, and says why when it cannot', async () => {
    const { user } = await show();
    window.location.hash = `#/meetings/${MEETING_ID}`;
    const ask = async () => {
      await user.click(screen.getByRole('button', { name: 'Delete' }));
      await settle();
      return screen.getByRole('alertdialog');
    };
    let question = await ask();
    expect(question).toHaveTextContent('Delete “Budget review”?');
    expect(question).toHaveTextContent(
      'Its recording, transcript, summary and tasks are removed from the library. This cannot be undone.',
    );
    await user.click(within(question).getByRole('button', { name: 'Keep' }));
    await settle();
    expect(bridge.callsOf('delete_meeting')).toEqual([]);

    const recording = 'This meeting is still recording. Stop the recording first.';
    bridge.refuse('delete_meeting', recording);
    question = await ask();
    await user.click(within(question).getByRole('button', { name: 'Delete' }));
    await settle();
    expect(screen.getByText(recording)).toBeInTheDocument();
    expect(window.location.hash).toBe(`#/meetings/${MEETING_ID}`);

    bridge.on('delete_meeting', null);
    question = await ask();
    await user.click(within(question).getByRole('button', { name: 'Delete' }));
    await settle();
    expect(bridge.callsOf('delete_meeting')).toEqual([{ id: MEETING_ID }, { id: MEETING_ID }]);
    expect(window.location.hash).toBe('#/meetings');
  });

  // Being deleted says more than the wait for room that a delete ends.
  it('says a meeting whose delete is under way is being deleted, over its wait for room', async () => {
    record = detail({}, { beingDeleted: true, status: 'processing', waitsForRoom: true, roomNeeded: 1024 });
    await show();
    expect(screen.getByRole('status')).toHaveTextContent(
      'This meeting is being deleted. Its recordings are gone; the rest is removed the next time Orvek starts.',
    );
    expect(screen.queryByText(/waits to be transcribed/)).toBeNull();
  });

  // The program rewrites an old recording to give it a seek table: the page
  // reads none of it meanwhile, says so, and a Play waits for it.
  it('holds a recording the program is getting ready, then reads it and plays a Play pressed meanwhile', async () => {
    record = { ...detail(), recordingReady: false };
    const { media, made, user } = await show();
    expect(screen.getByRole('status')).toHaveTextContent('Getting the recording ready…');
    expect(screen.getByText('w0_0')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Play' }));
    expect(screen.getByRole('button', { name: 'Pause' })).toHaveAttribute('aria-busy', 'true');
    expect(made.every((element) => !element.src)).toBe(true);

    record = { ...detail(), recordingReady: true };
    bridge.emit('meeting://updated', { id: MEETING_ID });
    await settle();
    expect(media.src).toBe(`media:${MIX}`);
    media.loadedWith(18);
    await settle();
    expect(media.paused).toBe(false);
    expect(screen.queryByText('Getting the recording ready…')).toBeNull();
  });

  // One length on the page, the recording's where it is known: a recording
  // cut short (its header says 18 s, its frames play 12 s; the turns go on
  // to 15 s), and an import whose captions last 9 s and whose recording
  // 15.5 s.
  it.each([
    { what: 'a recording cut short', fields: { playableMs: 12_000 }, meeting: {}, seconds: 18, shown: '12 s', of: '/ 0:12', past: ['0:12', '0:15'] },
    { what: 'an import longer than its captions', fields: {}, meeting: { durationMs: 9000 }, seconds: 15.5, shown: '15 s', of: '/ 0:15', past: [] },
  ])('shows one length for $what, and marks the turns past the end of its sound', async ({ fields, meeting, seconds, shown, of, past }) => {
    record = detail(fields, meeting);
    const { container } = await show('', '', seconds);
    expect(container.querySelector('.player .time .of')).toHaveTextContent(of);
    expect(container.querySelector('.facts .length')).toHaveTextContent(shown);
    const marked = [...container.querySelectorAll('.turn')].filter((turn) => turn.textContent?.includes('After the end of the recording'));
    expect(marked.map((turn) => turn.querySelector('.at')?.textContent?.trim())).toEqual(past);
    for (const at of past) expect(screen.queryByRole('button', { name: `Play from ${at}` })).toBeNull();
    expect(screen.getByRole('button', { name: 'Play from 0:09' })).toBeInTheDocument();
  });

  it('says a moment asked for past the end of a recording cut short is past it, and plays it from the start', async () => {
    record = detail({ playableMs: 12_000 });
    const { media, user } = await show('16000');
    expect(screen.getByText('The recording ends at 0:12, before 0:16.')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Play' }));
    await settle();
    expect(media.paused).toBe(false);
    expect(media.currentTime).toBe(0);
  });

  // Reading the meeting again hands its sections the same id anew: the
  // answer stays until the person does something else.
  it('keeps the answer of Send now while the meeting is read again', async () => {
    bridge.on('list_agent_runs', []).on('get_receipt', null).on('send_now', null);
    const { user } = await show();
    const handoffs = screen.getByRole('region', { name: 'Hand-offs' });
    await user.click(within(handoffs).getByRole('button', { name: 'Send now' }));
    await settle();
    expect(within(handoffs).getByRole('status')).toHaveTextContent(NO_AGENT);
    bridge.emit('meeting://updated', { id: MEETING_ID });
    await settle();
    expect(bridge.callsOf('get_meeting')).toHaveLength(2);
    expect(within(handoffs).getByRole('status')).toHaveTextContent(NO_AGENT);
  });

  it('says a meeting waits for room on the disk to be transcribed, whatever its state, and for how much', async () => {
    const space =
      'The disk is full, so this meeting waits to be transcribed. Its recording is kept, and it is transcribed once 24 MB is free.';
    const files =
      'The disk can hold no more files, so this meeting waits to be transcribed. Its recording is kept, and it is transcribed once some files on the disk are deleted.';
    const cases = [
      { status: 'recording', roomNeeded: 24 * 1024 * 1024, said: space },
      { status: 'processing', roomNeeded: 24 * 1024 * 1024, said: space },
      { status: 'processing', roomNeeded: null, said: files },
    ] as const;
    for (const { status, roomNeeded, said } of cases) {
      record = detail({}, { status, waitsForRoom: true, roomNeeded });
      const { unmount } = await show();
      expect(screen.getByText(said)).toHaveAttribute('role', 'status');
      expect(screen.queryByText(/Still recording|Being transcribed/)).toBeNull();
      unmount();
    }
  });

  // "yet" only where a transcript can still come.
  const NOTES_ONLY: ImportedView = { kind: 'imported:notes', receipt: 'From plan.md', timing: 'exact', attendees: ['Ana', 'Ben'] };
  it.each([
    ['finished with nothing said', { status: 'ready' }, true, 'Nothing was said in this meeting.', 'Nobody was heard in this meeting.'],
    ['being transcribed', { status: 'processing' }, true, 'No transcript yet.', 'Nobody has been heard in this meeting yet.'],
    ['waiting for room', { status: 'recording', waitsForRoom: true }, true, 'No transcript yet.', 'Nobody has been heard in this meeting yet.'],
    ['failed with its audio here', { status: 'failed', audioToTranscribe: true }, true, 'No transcript yet.', 'Nobody has been heard in this meeting yet.'],
    [
      'made from imported notes',
      { status: 'ready' },
      false,
      'This meeting came from imported notes, so it has no transcript.',
      'This meeting came from imported notes, so no voices were heard.',
      NOTES_ONLY,
    ],
  ] as const)('says what a meeting %s has in place of a transcript and speakers', async (_case, state, audio, transcriptSaid, speakersSaid, imported?: ImportedView) => {
    record = detail(
      { turns: [], words: [], speakers: [], audioToTranscribe: audio, ...(imported ? { imported } : {}) },
      { ...state, speakers: [], turns: [] },
    );
    await show();
    expect(screen.getByText(transcriptSaid)).toBeInTheDocument();
    expect(screen.getByText(speakersSaid)).toBeInTheDocument();
  });

  // Nothing in its folder to transcribe: an import whose file never came in
  // (its transcript came, or nothing did), or a recording whose files went.
  it('offers nothing that needs the recording on a failed meeting whose recording is not here, and says why', async () => {
    const room =
      'There is not enough room for this recording on the disk that holds the library: bringing it in needs 24 MB free, and 7 MB is free. Free some space, then import the file again.';
    const notBroughtIn = 'The recording of this meeting was not brought into the library, so it cannot be transcribed.';
    const gone = 'The recording of this meeting is not on this computer, so it cannot be transcribed again.';
    const fromFile = [{ speaker: 'Ann', startMs: 1000, endMs: 3000, text: 'Morning, all.' }];
    const cases = [
      { source: 'import', importedTurns: fromFile, said: notBroughtIn, other: gone },
      { source: 'import', importedTurns: undefined, said: notBroughtIn, other: gone },
      { source: 'zoom', importedTurns: undefined, said: gone, other: notBroughtIn },
    ] as const;
    for (const { source, importedTurns, said, other } of cases) {
      record = detail(
        { error: room, tracks: [], mixPath: null, audioToTranscribe: false, turns: [], words: [], speakers: [], importedTurns },
        { status: 'failed', error: room, source, speakers: [], turns: [] },
      );
      const { unmount } = await show();
      expect(screen.getByText(room)).toHaveAttribute('role', 'alert');
      expect(screen.getByText(said)).toBeInTheDocument();
      expect(screen.queryByText(other)).toBeNull();
      for (const name of ['Transcribe again', 'Detect speakers again', 'Regenerate'])
        expect(screen.queryByRole('button', { name })).toBeNull();
      // The transcript that came with it is shown, as the only one.
      if (importedTurns) {
        expect(screen.getByText('Morning, all.')).toBeInTheDocument();
        expect(screen.queryByRole('button', { name: 'As imported' })).toBeNull();
        expect(screen.getByText('The speakers are named in the imported transcript.')).toBeInTheDocument();
      } else {
        expect(screen.getByText('This meeting was not transcribed.')).toBeInTheDocument();
        expect(screen.getByText('Nobody was found speaking, as this meeting was not transcribed.')).toBeInTheDocument();
      }
      // It will not be transcribed: nothing promises a transcript to come.
      expect(document.body).not.toHaveTextContent(/\byet\b/);
      unmount();
    }
  });
});
