// Repairs of a meeting's speakers: naming one directly, folding one into
// another ("Same person as"), taking back a name the app gave by itself, and
// detecting the speakers again with its progress. The meeting's record comes
// back changed through "meeting://updated", which the meeting page reads;
// this store keeps only what the repairs themselves say. A re-detection can
// outlast the page, so its state is kept by meeting for when it comes back.
import { SvelteMap } from 'svelte/reactivity';
import { on } from '../bridge/events';
import { errorText, invoke } from '../bridge/invoke';
import type { Answer, AnswerOutcome, Clip, RedetectView } from '../bridge/types/speakers';

// The stage that re-detection reports its progress under.
const SPEAKERS_STAGE = 'speakers';

type SpeakerAction = 'rename' | 'merge' | 'undo' | 'clips';

export interface Redetect {
  running: boolean;
  // From 0 to 1 as the pipeline reports it; null until its first report.
  fraction: number | null;
  error: string | null;
  result: RedetectView | null;
}

// A naming the app held back because the voice is unlike the person's
// saved voice; the same answer with `force` names them anyway.
export interface HeldNaming {
  answer: Answer;
  similarity: number | null;
}

function slot(meetingId: string, speakerKey: string, action: SpeakerAction): string {
  return `${meetingId}\n${speakerKey}\n${action}`;
}

// Meeting ids are ULIDs, which the back end writes in upper case whatever
// case it was given.
export function sameMeeting(a: string, b: string): boolean {
  return a.trim().toUpperCase() === b.trim().toUpperCase();
}

export class SpeakersStore {
  // By meeting id.
  readonly redetects = new SvelteMap<string, Redetect>();
  // The last refusal of an action on one speaker, until it is tried again.
  private readonly errors = new SvelteMap<string, string>();
  private readonly busy = new SvelteMap<string, true>();
  private readonly held = new SvelteMap<string, HeldNaming>();
  // By meeting id: how many other meetings the last naming reached too.
  readonly reachedOthers = new SvelteMap<string, number>();
  private readonly clips = new SvelteMap<string, Clip[]>();

  private stops: (() => void)[] = [];
  // How many views use the store: it listens while any does.
  private users = 0;

  start(): void {
    if (this.users++ > 0) return;
    this.stops.push(
      on('pipeline://progress', ({ id, stage, fraction }) => {
        if (stage !== SPEAKERS_STAGE) return;
        for (const [meetingId, redetect] of this.redetects)
          if (redetect.running && sameMeeting(meetingId, id)) this.redetects.set(meetingId, { ...redetect, fraction });
      }),
    );
  }

  stop(): void {
    if (this.users === 0 || --this.users > 0) return;
    for (const stop of this.stops.splice(0)) stop();
  }

  errorOf(meetingId: string, speakerKey: string, action: SpeakerAction): string | null {
    return this.errors.get(slot(meetingId, speakerKey, action)) ?? null;
  }

  isBusy(meetingId: string, speakerKey: string, action: SpeakerAction): boolean {
    return this.busy.has(slot(meetingId, speakerKey, action));
  }

  heldNaming(meetingId: string, speakerKey: string): HeldNaming | null {
    return this.held.get(slot(meetingId, speakerKey, 'rename')) ?? null;
  }

  // Forgets a refusal or a held naming, as when the rename is closed.
  clear(meetingId: string, speakerKey: string, action: SpeakerAction): void {
    const key = slot(meetingId, speakerKey, action);
    this.errors.delete(key);
    this.held.delete(key);
  }

  // Names the speaker; true once it is done (named, or marked as no person).
  async rename(meetingId: string, speakerKey: string, answer: Answer, force = false): Promise<boolean> {
    const outcome = await this.act(meetingId, speakerKey, 'rename', () =>
      invoke('rename_speaker', { meetingId, speakerKey, answer, ...(force ? { force } : {}) }),
    );
    if (!outcome) return false;
    const key = slot(meetingId, speakerKey, 'rename');
    if (outcome.kind === 'probableWrongName') {
      this.held.set(key, { answer, similarity: outcome.bestSimilarity });
      return false;
    }
    this.held.delete(key);
    this.noteReach(meetingId, outcome);
    return true;
  }

  // The held naming, given anyway.
  async renameAnyway(meetingId: string, speakerKey: string): Promise<boolean> {
    const held = this.heldNaming(meetingId, speakerKey);
    if (!held) return false;
    return this.rename(meetingId, speakerKey, held.answer, true);
  }

  clipsOf(meetingId: string, speakerKey: string): Clip[] {
    return this.clips.get(slot(meetingId, speakerKey, 'clips')) ?? [];
  }

  // The speaker's clips, read each time they are about to show: a
  // re-detection or a merge may have changed its turns.
  async loadClips(meetingId: string, speakerKey: string): Promise<void> {
    const clips = await this.act(meetingId, speakerKey, 'clips', () => invoke('clips_for', { meetingId, speakerKey }));
    if (clips) this.clips.set(slot(meetingId, speakerKey, 'clips'), clips);
  }

  // `dropKey`'s words and talk go to `keepKey`, which stays.
  async merge(meetingId: string, keepKey: string, dropKey: string): Promise<boolean> {
    const done = await this.act(meetingId, dropKey, 'merge', () =>
      invoke('merge_speakers', { meetingId, keepKey, dropKey }),
    );
    return done !== undefined;
  }

  async undoAuto(meetingId: string, speakerKey: string): Promise<boolean> {
    const done = await this.act(meetingId, speakerKey, 'undo', () => invoke('undo_auto', { meetingId, speakerKey }));
    return done !== undefined;
  }

  redetectOf(meetingId: string): Redetect | null {
    return this.redetects.get(meetingId) ?? null;
  }

  async redetect(meetingId: string): Promise<void> {
    if (this.redetects.get(meetingId)?.running) return;
    this.redetects.set(meetingId, { running: true, fraction: null, error: null, result: null });
    try {
      const result = await invoke('redetect_speakers', { meetingId });
      this.redetects.set(meetingId, { running: false, fraction: 1, error: null, result });
    } catch (error) {
      this.redetects.set(meetingId, { running: false, fraction: null, error: errorText(error), result: null });
    }
  }

  // Runs one action on one speaker: its refusal is kept where the person
  // acted; undefined when it was refused.
  private async act<T>(
    meetingId: string,
    speakerKey: string,
    action: SpeakerAction,
    call: () => Promise<T>,
  ): Promise<T | undefined> {
    const key = slot(meetingId, speakerKey, action);
    this.errors.delete(key);
    this.busy.set(key, true);
    try {
      return await call();
    } catch (error) {
      this.errors.set(key, errorText(error));
      return undefined;
    } finally {
      this.busy.delete(key);
    }
  }

  private noteReach(meetingId: string, outcome: AnswerOutcome): void {
    const others = outcome.kind === 'named' ? outcome.meetingIds.filter((id) => !sameMeeting(id, meetingId)).length : 0;
    if (others > 0) this.reachedOthers.set(meetingId, others);
    else this.reachedOthers.delete(meetingId);
  }
}

export const speakers = new SpeakersStore();
