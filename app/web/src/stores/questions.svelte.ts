// The open naming questions: voices the app could not name by itself, each
// with who it guesses and a few clips to listen to. The back end lists the
// whole library's questions at once; a meeting's page shows its own share.
// A naming anywhere ("meeting://updated") may settle questions, so the list
// is read again after each burst of updates.
import { SvelteMap } from 'svelte/reactivity';
import { on } from '../bridge/events';
import { errorText, invoke } from '../bridge/invoke';
import type { Answer, QuestionView } from '../bridge/types/speakers';
import { batched } from '../lib/batch';
import { sameMeeting, type HeldNaming } from './speakers.svelte';
import { sidebar } from './sidebar.svelte';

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

  private stops: (() => void)[] = [];
  // How many views use the store: it listens while any does.
  private users = 0;
  private rereads = batched<true>(() => this.read());

  start(): void {
    if (this.users++ > 0) return;
    this.stops.push(on('meeting://updated', () => this.rereads.add(true)));
    this.rereads.add(true);
  }

  stop(): void {
    if (this.users === 0 || --this.users > 0) return;
    for (const stop of this.stops.splice(0)) stop();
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
