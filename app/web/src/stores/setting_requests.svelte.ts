// The setting changes assistants asked for and wait for the person: read
// when the window starts and again whenever the back end's count of waiting
// requests moves ("settings://requests"), so a request made through the
// meeting tools shows without a reload. An answered request stays in view
// with how it ended until the page is left, and "settings://applied" names
// what the worker changed without asking.
import { on } from '../bridge/events';
import { errorText, invoke } from '../bridge/invoke';
import type { SettingRequestView } from '../bridge/types/agents';
import { batched } from '../lib/batch';

export class SettingRequestsStore {
  // Waiting for the person, oldest first.
  waiting = $state.raw<SettingRequestView[]>([]);
  // Answered here since the page was opened, newest first, as they ended.
  answered = $state.raw<SettingRequestView[]>([]);
  loaded = $state(false);
  loadError = $state<string | null>(null);
  // The request being answered.
  answering = $state<string | null>(null);
  // A refused answer's sentence, by request id.
  answerErrors = $state<Record<string, string>>({});
  // The back end's count, heard before the list caught up with it.
  private heardCount = $state<number | null>(null);

  // The sidebar badge.
  readonly openCount = $derived(this.heardCount ?? this.waiting.length);
  // Refusals of requests no longer listed ("no longer waiting"): the page
  // shows them at its top, since their card is gone.
  readonly strayErrors = $derived(
    Object.entries(this.answerErrors)
      .filter(([id]) => !this.waiting.some((request) => request.id === id))
      .map(([, sentence]) => sentence),
  );

  private stops: (() => void)[] = [];
  private reads = batched<true>(() => this.read());

  start(): void {
    if (this.stops.length > 0) return;
    this.stops = [
      on('settings://requests', ({ pending }) => {
        this.heardCount = pending;
        this.reads.add(true);
      }),
      // A free change applied by the worker may make a waiting one moot.
      on('settings://applied', () => this.reads.add(true)),
    ];
    this.reads.add(true);
  }

  stop(): void {
    for (const stop of this.stops) stop();
    this.stops = [];
  }

  refresh(): void {
    this.reads.add(true);
  }

  idle(): Promise<void> {
    return this.reads.idle();
  }

  // Forgets how the answered ones ended (the page was left).
  forgetAnswered(): void {
    this.answered = [];
    this.answerErrors = {};
  }

  async answer(id: string, approve: boolean): Promise<void> {
    if (this.answering) return;
    this.answering = id;
    this.answerErrors = withoutKey(this.answerErrors, id);
    try {
      const ended = await invoke('answer_setting_request', { id, approve });
      this.answered = [ended, ...this.answered.filter((request) => request.id !== id)];
      this.waiting = this.waiting.filter((request) => request.id !== id);
    } catch (error) {
      this.answerErrors = { ...this.answerErrors, [id]: errorText(error) };
      // "no longer waiting": the list shows what is left.
      this.reads.add(true);
    } finally {
      this.answering = null;
    }
  }

  private async read(): Promise<void> {
    try {
      const waiting = await invoke('list_setting_requests');
      this.waiting = waiting;
      // The list is the truth now; a later count event moves it again.
      this.heardCount = null;
      this.loaded = true;
      this.loadError = null;
    } catch (error) {
      this.loadError = errorText(error);
    }
  }
}

function withoutKey(record: Record<string, string>, key: string): Record<string, string> {
  const { [key]: _gone, ...rest } = record;
  return rest;
}

export const settingRequests = new SettingRequestsStore();
