// The meeting the meeting page shows: its record (`get_meeting`), its words
// read apart once the record is shown (`meeting_words`: a three-hour
// meeting's words are most of its record, and its turns show without
// them), the moments marked in it (`list_marks`), and its star and tags,
// which the record does not carry (`meeting_marks`). "meeting://updated" for this
// meeting reads it again, once per burst; updates of other meetings cost
// nothing. The page's sections read `detail` from here through their props.
import { on } from '../bridge/events';
import { errorText, invoke } from '../bridge/invoke';
import type { MarkView } from '../bridge/types/detect';
import type { MeetingDetail, Word } from '../bridge/types/meeting';
import { batched } from '../lib/batch';
import { tries } from './transcribe_again';

// The back end's sentence for a meeting deleted (or never there).
export const MEETING_GONE = 'That meeting no longer exists.';

export class MeetingStore {
  id = $state<string | null>(null);
  // Replaced whole on every read: a long transcript is not wrapped in deep proxies.
  detail = $state.raw<MeetingDetail | null>(null);
  // Its words by track kind, then index; empty until they are read. Words
  // of the record read before stay until the new ones come: a turn shows
  // only words that read as its text.
  words = $state.raw<Word[]>([]);
  loading = $state(false);
  // Why the meeting could not be read; a meeting shown stays shown unless it is gone.
  error = $state<string | null>(null);
  // Moments marked while it was recorded, in time order.
  marks = $state.raw<MarkView[]>([]);
  starred = $state(false);
  tags = $state.raw<string[]>([]);
  renameError = $state<string | null>(null);
  starError = $state<string | null>(null);
  tagsError = $state<string | null>(null);
  // Transcribe again while its command is in flight, and its refusal.
  transcribing = $state(false);
  againError = $state<string | null>(null);

  private stops: (() => void)[] = [];
  // Each open counts; answers for a meeting no longer open are dropped.
  private generation = 0;
  // Each read of the words counts; only the latest answer is kept.
  private wordsAsked = 0;
  private updates = batched<string>(async () => {
    await this.read(this.generation);
  });

  open(id: string): Promise<void> {
    if (id === this.id && (this.detail || this.loading)) return Promise.resolve();
    this.close();
    this.id = id;
    this.stops.push(
      on('meeting://updated', (updated) => {
        if (this.names(updated.id)) this.updates.add(updated.id);
      }),
      on('detect://marked', (mark) => {
        if (this.names(mark.meetingId)) this.marks = [...this.marks.filter((m) => m.id !== mark.id), mark].sort(byMoment);
      }),
    );
    this.loading = true;
    return this.read(this.generation);
  }

  close(): void {
    for (const stop of this.stops.splice(0)) stop();
    this.generation++;
    this.id = null;
    this.detail = null;
    this.words = [];
    this.loading = false;
    this.error = null;
    this.marks = [];
    this.starred = false;
    this.tags = [];
    this.renameError = null;
    this.starError = null;
    this.tagsError = null;
    this.transcribing = false;
    this.againError = null;
  }

  reload(): Promise<void> {
    this.loading = true;
    return this.read(this.generation);
  }

  // The title as typed; blank clears it. False when refused (the sentence
  // is in `renameError`, and the page keeps what was typed).
  async rename(title: string): Promise<boolean> {
    const id = this.id;
    if (!id) return false;
    this.renameError = null;
    try {
      const stored = await invoke('rename_meeting', { id, title: title.trim() ? title : null });
      if (this.id === id && this.detail) this.detail = { ...this.detail, meeting: { ...this.detail.meeting, title: stored } };
      return true;
    } catch (error) {
      if (this.id === id) this.renameError = errorText(error);
      return false;
    }
  }

  async setTags(tags: string[]): Promise<boolean> {
    const id = this.id;
    if (!id) return false;
    this.tagsError = null;
    try {
      const stored = await invoke('set_meeting_tags', { id, tags });
      if (this.id === id) this.tags = stored;
      return true;
    } catch (error) {
      if (this.id === id) this.tagsError = errorText(error);
      return false;
    }
  }

  async setStarred(starred: boolean): Promise<void> {
    const id = this.id;
    if (!id) return;
    this.starError = null;
    const before = this.starred;
    this.starred = starred;
    try {
      await invoke('set_meeting_starred', { id, starred });
    } catch (error) {
      if (this.id !== id) return;
      this.starred = before;
      this.starError = errorText(error);
    }
  }

  async transcribeAgain(): Promise<void> {
    const id = this.id;
    if (!id || this.transcribing) return;
    this.againError = null;
    this.transcribing = true;
    const refused = await tries.ask(this.detail?.meeting.id ?? id);
    if (this.id !== id) return;
    this.againError = refused;
    this.transcribing = false;
  }

  // Settles what is pending from events (tests wait on it).
  idle(): Promise<void> {
    return this.updates.idle();
  }

  // Events name a meeting by its id as stored (upper case), the address
  // perhaps not.
  private names(id: string): boolean {
    return id === (this.detail?.meeting.id ?? this.id?.trim().toUpperCase());
  }

  private async read(generation: number): Promise<void> {
    const id = this.id;
    if (!id) return;
    try {
      const [detail, marks, tagged] = await Promise.all([
        invoke('get_meeting', { id, words: false }),
        invoke('list_marks', { meetingId: id }).catch(() => null),
        invoke('meeting_marks').catch(() => null),
      ]);
      if (generation !== this.generation) return;
      this.detail = detail;
      this.error = null;
      void this.readWords(generation, id);
      tries.seen(detail.meeting.id, detail.meeting.status);
      // Marks and tags that could not be read keep what was shown.
      if (marks) this.marks = [...marks].sort(byMoment);
      if (tagged) {
        const own = tagged.find((entry) => entry.meetingId === detail.meeting.id);
        this.starred = own?.starred ?? false;
        this.tags = own?.tags ?? [];
      }
    } catch (error) {
      if (generation !== this.generation) return;
      this.error = errorText(error);
      if (this.error === MEETING_GONE) {
        this.detail = null;
        this.words = [];
      }
    } finally {
      if (generation === this.generation) this.loading = false;
    }
  }

  // Words that could not be read leave the turns as text, until the next read.
  private async readWords(generation: number, id: string): Promise<void> {
    const asked = ++this.wordsAsked;
    try {
      const words = await invoke('meeting_words', { id });
      if (generation === this.generation && asked === this.wordsAsked) this.words = words;
    } catch (error) {
      console.warn(`the meeting's words could not be read: ${errorText(error)}`);
    }
  }
}

function byMoment(a: MarkView, b: MarkView): number {
  return a.atMs - b.atMs;
}

export const meeting = new MeetingStore();
