// Every open naming question of the library, one brought up at a time: the
// person answers the one in front of them and the next comes up. The list
// and the answering are the questions store's; this adds which question is
// up and the recordings its clips play from, one read per meeting.
import { SvelteMap } from 'svelte/reactivity';
import { on } from '../bridge/events';
import { errorText, invoke } from '../bridge/invoke';
import type { MeetingDetail } from '../bridge/types/meeting';
import type { QuestionView } from '../bridge/types/speakers';
import { questions as sharedQuestions, type QuestionsStore } from './questions.svelte';

export class QuestionQueue {
  // The question the person brought up; the first of the list otherwise.
  private chosenId = $state<string | null>(null);
  // By meeting id: its record, once read (null while it is read).
  private readonly meetings = new SvelteMap<string, MeetingDetail | null>();
  private readonly meetingErrors = new SvelteMap<string, string>();

  readonly store: QuestionsStore;
  // A question said to be no person's leaves the queue at once; it stays in
  // `rejected` while that can be taken back.
  readonly all = $derived.by(() => this.store.all.filter((question) => !this.store.rejecting(question.id)));
  readonly rejected = $derived.by(() => this.store.all.filter((question) => this.store.rejecting(question.id)));
  readonly current = $derived<QuestionView | null>(
    this.all.find((question) => question.id === this.chosenId) ?? this.all[0] ?? null,
  );
  readonly waiting = $derived(this.all.filter((question) => question !== this.current));

  constructor(store: QuestionsStore = sharedQuestions) {
    this.store = store;
  }

  start(): void {
    this.store.start();
  }

  stop(): void {
    this.store.stop();
  }

  // Brings a waiting question up; an answered one is gone, and the first
  // still open comes up in its place.
  bringUp(id: string): void {
    this.chosenId = id;
  }

  // Reads the meeting of a question once, for the recording its clips play
  // from (a failed read is tried again the next time it is asked for).
  async prepare(meetingId: string): Promise<void> {
    if (this.meetings.has(meetingId)) return;
    this.meetings.set(meetingId, null);
    try {
      const detail = await invoke('get_meeting', { id: meetingId, words: false });
      this.meetings.set(meetingId, detail);
      this.meetingErrors.delete(meetingId);
      if (!detail.recordingReady) this.readWhenReady(meetingId);
    } catch (error) {
      this.meetings.delete(meetingId);
      this.meetingErrors.set(meetingId, errorText(error));
    }
  }

  // A recording the program is still getting ready: the meeting is read
  // again once it is announced as updated.
  private readWhenReady(meetingId: string): void {
    const stop = on('meeting://updated', ({ id }) => {
      if (id !== meetingId) return;
      stop();
      this.meetings.delete(meetingId);
      void this.prepare(meetingId);
    });
  }

  // Null until `prepare` has read it.
  meeting(meetingId: string): MeetingDetail | null {
    return this.meetings.get(meetingId) ?? null;
  }

  meetingError(meetingId: string): string | null {
    return this.meetingErrors.get(meetingId) ?? null;
  }
}

export const questionQueue = new QuestionQueue();
