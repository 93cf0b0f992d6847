// The recording as every window shows it: the recorder's latest status and
// what the Record button, the recording bar and the capsule make of it, and
// the actions on it (start, stop, pause, mark, title).
//
// "recording://status" arrives about ten times a second for as long as a
// recording runs. Each one replaces the one before (a status whose `seq` is
// not newer is stale and dropped); nothing is kept per status, so a
// three-hour recording costs the page what its first second did.
import { errorText, invoke } from '../bridge/invoke';
import { on } from '../bridge/events';
import type { MarkView } from '../bridge/types/detect';
import type { RecordingStatus } from '../bridge/types/recording';
import { clock } from '../lib/format';
import { handedBack } from '../lib/mic_hand_back';

// The recorder's name for a recording without a title.
const UNTITLED = 'Recording';

// How long "Marked at …" stays, in recording time.
const MARK_SHOWN_MS = 4000;

const IDLE: RecordingStatus = { seq: 0, state: 'idle', elapsedMs: 0, levels: [], liveSpeaker: null };

export class RecordingStore {
  // Replaced whole, never changed in place: the page reads a few fields of
  // it and a deep proxy of its live turns would be work for nothing.
  status = $state.raw<RecordingStatus>(IDLE);
  // A refusal of start or stop, shown beside the Record button.
  startError = $state<string | null>(null);
  // The start's refusal came while the microphone was lent to the voice
  // reading: it no longer holds once the microphone is given back.
  private refusedWhileLent = false;
  // A refusal of pause or mark, shown in the bar.
  actionError = $state<string | null>(null);
  titleError = $state<string | null>(null);
  starting = $state(false);
  // The last mark of this recording that the back end confirmed.
  lastMark = $state.raw<MarkView | null>(null);
  // The meeting's title as typed here or read from the library: the
  // recorder's live name does not follow a rename, the library does, and
  // "meeting://updated" tells every window when it changed.
  private knownTitle = $state.raw<{ meetingId: string; title: string | null } | null>(null);

  // A status came from the recorder. Before the first one the store knows
  // nothing, which is not the same as knowing nothing records: a window
  // opened for a recording must not say "Not recording" meanwhile.
  readonly known = $derived(this.status.seq > 0);
  readonly recording = $derived(this.status.state === 'recording');
  readonly stopping = $derived(this.status.state === 'stopping');
  // Something is being recorded or its end is being written.
  readonly active = $derived(this.status.state !== 'idle');
  readonly paused = $derived(this.status.paused === true);
  readonly meetingId = $derived(this.status.meetingId ?? null);
  readonly elapsed = $derived(clock(this.status.elapsedMs));
  // The newest meter level, 0 to 1.
  readonly level = $derived(meterLevel(this.status.levels));
  // "You" or "Others", as the status names the two live voices.
  readonly speaker = $derived(speakerName(this.status));
  readonly diskWarning = $derived(this.status.diskWarning ?? null);
  // The recorder's recent turns and its two live voices, for the strip.
  readonly liveTurns = $derived(this.status.liveTurns ?? []);
  readonly liveSpeakers = $derived(this.status.liveSpeakers ?? []);
  // The title to show, or null for a recording without one.
  readonly title = $derived(this.titleOf(this.status));
  // The confirmed mark while it is fresh, for "Marked at …".
  readonly markNote = $derived(this.freshMark(this.status.elapsedMs));

  private unsubscribe: (() => void)[] = [];
  // How many views use the store: it listens while any does.
  private users = 0;

  // Listens to the recorder and reads its status once; every view that
  // shows the recording starts it when it appears and stops it when it goes.
  start(): void {
    if (this.users++ > 0) return;
    this.unsubscribe.push(
      on('recording://status', (status) => this.accept(status)),
      on('detect://marked', (mark) => {
        if (mark.meetingId === this.status.meetingId) this.lastMark = mark;
      }),
      on('meeting://updated', ({ id }) => {
        if (id === this.status.meetingId) void this.readTitle(id);
      }),
    );
    void this.load();
  }

  stop(): void {
    if (this.users === 0 || --this.users > 0) return;
    for (const give of this.unsubscribe.splice(0)) give();
  }

  // The status as it is now; an event newer than the answer wins.
  async load(): Promise<void> {
    try {
      this.accept(await invoke('recording_status'));
    } catch {
      // The next status event brings it; there is nothing to show until then.
    }
  }

  accept(status: RecordingStatus): void {
    if (status.seq <= this.status.seq) return;
    const another = status.meetingId !== this.status.meetingId;
    if (another) {
      this.lastMark = null;
      this.knownTitle = null;
      this.actionError = null;
      this.titleError = null;
    }
    this.status = status;
    if (this.refusedWhileLent && !status.micLent) {
      this.refusedWhileLent = false;
      this.startError = null;
    }
    // A window that comes in during a recording learns a title given
    // before it was there.
    if (another && status.meetingId && status.state === 'recording') void this.readTitle(status.meetingId);
  }

  async startRecording(): Promise<void> {
    if (this.starting) return;
    this.starting = true;
    this.startError = null;
    this.refusedWhileLent = false;
    try {
      const back = handedBack();
      if (back) await back;
      await invoke('start_recording', {});
    } catch (error) {
      this.startError = errorText(error);
      this.refusedWhileLent = this.status.micLent === true;
    } finally {
      this.starting = false;
    }
  }

  async stopRecording(): Promise<void> {
    this.startError = null;
    this.refusedWhileLent = false;
    try {
      await invoke('stop_recording');
    } catch (error) {
      this.startError = errorText(error);
    }
  }

  async setPaused(paused: boolean): Promise<void> {
    this.actionError = null;
    try {
      this.accept(await invoke('set_recording_paused', { paused }));
    } catch (error) {
      this.actionError = errorText(error);
    }
  }

  // Marks this moment, with a note when one is given; "detect://marked"
  // confirms it.
  async mark(note?: string): Promise<void> {
    this.actionError = null;
    try {
      const mark = await invoke('mark_moment', note?.trim() ? { note } : {});
      if (mark.meetingId === this.status.meetingId) this.lastMark = mark;
    } catch (error) {
      this.actionError = errorText(error);
    }
  }

  // Names the meeting being recorded. What was typed stays shown, also when
  // the library refuses it (its sentence goes beside the field).
  async rename(title: string): Promise<void> {
    const meetingId = this.status.meetingId;
    if (!meetingId) return;
    this.titleError = null;
    this.knownTitle = { meetingId, title };
    try {
      const stored = await invoke('rename_meeting', { id: meetingId, title: title.trim() ? title : null });
      if (this.knownTitle?.meetingId === meetingId) this.knownTitle = { meetingId, title: stored };
    } catch (error) {
      if (this.status.meetingId === meetingId) this.titleError = errorText(error);
    }
  }

  private async readTitle(meetingId: string): Promise<void> {
    try {
      const { meeting } = await invoke('get_meeting', { id: meetingId, words: false });
      // A refused title stays as typed, beside its sentence.
      if (this.status.meetingId === meetingId && !this.titleError)
        this.knownTitle = { meetingId, title: meeting.title };
    } catch {
      // The title shown stays; the next change tries again.
    }
  }

  private titleOf(status: RecordingStatus): string | null {
    if (this.knownTitle && this.knownTitle.meetingId === status.meetingId) return this.knownTitle.title;
    const name = status.meetingName;
    return name && name !== UNTITLED ? name : null;
  }

  private freshMark(elapsedMs: number): string | null {
    const mark = this.lastMark;
    if (!mark || elapsedMs - mark.atMs > MARK_SHOWN_MS) return null;
    return `Marked at ${clock(mark.atMs)}`;
  }
}

function meterLevel(levels: number[]): number {
  const newest = levels[levels.length - 1];
  return typeof newest === 'number' && Number.isFinite(newest) ? Math.min(1, Math.max(0, newest)) : 0;
}

function speakerName(status: RecordingStatus): string | null {
  const key = status.liveSpeaker;
  if (!key) return null;
  return status.liveSpeakers?.find((speaker) => speaker.key === key)?.name ?? (key === 'you' ? 'You' : 'Others');
}

export const recording = new RecordingStore();
