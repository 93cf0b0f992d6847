// Questions asked across the meetings in this session, newest first, each
// with the answer and numbered sources it got or the sentence why not. The
// back end answers several questions at once, so a new question never waits
// for the one before: each exchange shows its own answer when it comes.
// The list lives as long as the window, so coming back from a cited meeting
// finds the answer still there.
import { errorText, invoke } from '../bridge/invoke';
import type { AskAnswer } from '../bridge/types/brain';

// The back end's sentence while the built-in agent has no AI source.
export const NO_AI_SOURCE_TO_ASK = 'Set up AI in Settings to ask about your meetings.';
// How the back end's sentence begins when the AI source failed to answer.
export const AI_SOURCE_FAILED = 'Ask Orvek could not get an answer from your AI source';

// Enough to look back at this session's questions, not a history.
const KEPT_EXCHANGES = 20;

interface AskExchange {
  id: number;
  question: string;
  answer: AskAnswer | null;
  error: string | null;
  pending: boolean;
  // When it was sent (Unix milliseconds), for how long it has waited.
  askedAt: number;
}

class AskStore {
  // What is typed in the question box, kept while the page is away.
  draft = $state('');
  exchanges = $state.raw<AskExchange[]>([]);
  // Whether an AI source is set up; null until known. Read when the page
  // opens, so the person learns before typing that Ask needs one.
  sourceReady = $state<boolean | null>(null);

  // The sentence for the question box itself: a blank question's refusal.
  boxError = $state<string | null>(null);

  readonly noSource = $derived(this.sourceReady === false);

  private nextId = 1;

  async checkSource(): Promise<void> {
    try {
      this.sourceReady = (await invoke('get_ai_source')).configured;
    } catch {
      // Asking says what is wrong in its own words.
      this.sourceReady = null;
    }
  }

  // Sends the question box's text. The box empties once it is sent; the
  // question stays readable in its exchange, with Ask again if it fails.
  async ask(): Promise<void> {
    const question = this.draft.trim();
    this.boxError = null;
    if (question === '') {
      // The back end's refusal, in its order: no AI source comes first.
      try {
        await invoke('ask_orvek', { question: this.draft });
      } catch (error) {
        this.boxError = this.refused(error);
      }
      return;
    }
    const sent = this.send(question);
    if (sent) this.draft = '';
    await sent;
  }

  // The same question again, as a new exchange.
  async askAgain(exchange: AskExchange): Promise<void> {
    await this.send(exchange.question);
  }

  private send(question: string): Promise<void> | null {
    // A double press sends a question once.
    if (this.exchanges.some((e) => e.pending && e.question === question)) return null;
    const id = this.nextId++;
    const asked: AskExchange = { id, question, answer: null, error: null, pending: true, askedAt: Date.now() };
    this.exchanges = [asked, ...this.exchanges].slice(
      0,
      KEPT_EXCHANGES,
    );
    return this.answer(id, question);
  }

  private async answer(id: number, question: string): Promise<void> {
    let change: Partial<AskExchange>;
    try {
      change = { answer: await invoke('ask_orvek', { question }), pending: false };
      this.sourceReady = true;
    } catch (error) {
      change = { error: this.refused(error), pending: false };
    }
    this.exchanges = this.exchanges.map((exchange) => (exchange.id === id ? { ...exchange, ...change } : exchange));
  }

  private refused(error: unknown): string {
    const sentence = errorText(error);
    if (sentence === NO_AI_SOURCE_TO_ASK) this.sourceReady = false;
    return sentence;
  }
}

export const ask = new AskStore();
