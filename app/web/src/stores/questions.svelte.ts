// The open naming questions: voices the app could not name by itself, each
// with who it guesses and a few clips to listen to. The back end lists the
// whole library's questions at once; a meeting's page shows its own share.
// A naming anywhere ("meeting://updated") may settle questions, so the list
// is read again after each burst of updates.
import { SvelteMap } from 'svelte/reactivity';
import { beforeQuit } from '../bridge/before_quit';
import { on } from '../bridge/events';
import { errorText, invoke } from '../bridge/invoke';
import type { Answer, QuestionView } from '../bridge/types/speakers';
import { batched } from '../lib/batch';
import { sameMeeting, type HeldNaming } from './speakers.svelte';
import { sidebar } from './sidebar.svelte';

// How long "not a person" waits to be taken back before it is sent: it
// forgets the voice for good, so it is held here rather than undone later.
export const NOT_A_PERSON_UNDO_MS = 10_000;

export class QuestionsStore {
  // Replaced whole on every read, never mutated.
  all = $state.raw<QuestionView[]>([]);
  loaded = $state(false);
  // The sentence of the last failed read; the questions shown stay.
  error = $state<string | null>(null);
  // By question id.
  private readonly errors = new SvelteMap<string, string>();
  private readonly busy = new SvelteMap<string, true>();
  private readonly held = new SvelteMap<string, HeldNaming>();
  // "Not a person" answers waiting to be sent, by the timer that sends
  // each, and those on their way, until the back end has answered.
  private readonly rejections = new SvelteMap<
    string,
    { timer: ReturnType<typeof setTimeout> } | { sent: Promise<void> }
  >();
  // Quitting sends what is held; given back once nothing is.
  private releaseQuit: (() => void) | null = null;

  private stops: (() => void)[] = [];
  // How many views use the store: it listens while any does.
  private users = 0;
  private rereads = batched<true>(() => this.read());

  start(): void {
    if (this.users++ > 0) return;
    this.stops.push(on('meeting://updated', () => this.rereads.add(true)));
    this.rereads.add(true);
  }

  // The last view going (the page left) sends each "not a person" still
  // waiting.
  stop(): void {
    if (this.users === 0 || --this.users > 0) return;
    for (const stop of this.stops.splice(0)) stop();
    void this.sendEveryNotAPerson();
  }

  // Settles the reads events asked for (tests wait on it).
  idle(): Promise<void> {
    return this.rereads.idle();
  }

  reload(): Promise<void> {
    this.rereads.add(true);
    return this.rereads.idle();
  }

  forMeeting(meetingId: string): QuestionView[] {
    return this.all.filter((question) => sameMeeting(question.meetingId, meetingId));
  }

  errorOf(id: string): string | null {
    return this.errors.get(id) ?? null;
  }

  isBusy(id: string): boolean {
    return this.busy.has(id);
  }

  heldNaming(id: string): HeldNaming | null {
    return this.held.get(id) ?? null;
  }

  // Whether the question's "not a person" waits to be sent (or is being
  // sent): its card gives way to the way to take it back.
  rejecting(id: string): boolean {
    return this.rejections.has(id);
  }

  // Says the question's voice is no person's once the time to take that
  // back has passed, or sooner through `sendNotAPerson`.
  notAPerson(id: string): void {
    if (this.rejections.has(id)) return;
    this.errors.delete(id);
    this.rejections.set(id, { timer: setTimeout(() => void this.sendNotAPerson(id), NOT_A_PERSON_UNDO_MS) });
    this.releaseQuit ??= beforeQuit(() => this.sendEveryNotAPerson());
  }

  // Takes back a "not a person" not sent yet: the question is asked again.
  undoNotAPerson(id: string): void {
    const rejection = this.rejections.get(id);
    if (!rejection || !('timer' in rejection)) return;
    clearTimeout(rejection.timer);
    this.forget(id);
  }

  // Sends a waiting "not a person" now (the note put away, the page left).
  sendNotAPerson(id: string): Promise<void> {
    const rejection = this.rejections.get(id);
    if (!rejection) return Promise.resolve();
    if ('sent' in rejection) return rejection.sent;
    clearTimeout(rejection.timer);
    const sent = this.answer(id, 'notAPerson').finally(() => this.forget(id));
    this.rejections.set(id, { sent });
    return sent;
  }

  // Every "not a person" held or on its way, sent; settles once each is.
  private async sendEveryNotAPerson(): Promise<void> {
    await Promise.all([...this.rejections.keys()].map((id) => this.sendNotAPerson(id)));
  }

  private forget(id: string): void {
    this.rejections.delete(id);
    if (this.rejections.size > 0) return;
    this.releaseQuit?.();
    this.releaseQuit = null;
  }

  // Forgets a held naming, as when the person chooses again.
  release(id: string): void {
    this.held.delete(id);
  }

  // Answers one question; a settled question leaves the list at once.
  async answer(id: string, answer: Answer, force = false): Promise<void> {
    this.errors.delete(id);
    this.busy.set(id, true);
    try {
      const outcome = await invoke('answer_question', { id, answer, ...(force ? { force } : {}) });
      if (outcome.kind === 'probableWrongName') {
        this.held.set(id, { answer, similarity: outcome.bestSimilarity });
        return;
      }
      this.held.delete(id);
      this.all = this.all.filter((question) => question.id !== id);
      // A skip or "not a person" changes no meeting, so no update brings
      // the sidebar's count down by itself.
      sidebar.refresh();
    } catch (error) {
      this.errors.set(id, errorText(error));
    } finally {
      this.busy.delete(id);
    }
  }

  async answerAnyway(id: string): Promise<void> {
    const held = this.held.get(id);
    if (held) await this.answer(id, held.answer, true);
  }

  private async read(): Promise<void> {
    try {
      this.all = await invoke('list_questions', {});
      this.error = null;
      this.loaded = true;
      // Refusals and held namings of questions that are gone go with them.
      const open = new Set(this.all.map((question) => question.id));
      for (const map of [this.errors, this.held]) for (const id of map.keys()) if (!open.has(id)) map.delete(id);
    } catch (error) {
      this.error = errorText(error);
    }
  }
}

export const questions = new QuestionsStore();
