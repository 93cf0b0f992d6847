// A stand-in for the program behind the page: it answers commands from
// handlers the test gives, records every call, and plays events as the
// program would send them.
import { dispatchEvent } from '../../src/bridge/events';
import { setTransport } from '../../src/bridge/invoke';

export type Handler = (args: Record<string, unknown>) => unknown;

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

// Thrown by a handler to answer with the back end's error sentence.
export class Refusal {
  constructor(readonly sentence: string) {}
}

export class FakeBridge {
  readonly calls: Call[] = [];
  private handlers = new Map<string, Handler>();

  constructor(handlers: Record<string, Handler | unknown> = {}) {
    for (const [cmd, handler] of Object.entries(handlers)) this.on(cmd, handler);
    setTransport(async (request) => this.answer(request));
  }

  // A handler, or a fixed value to answer with.
  on(cmd: string, handler: Handler): this;
  on(cmd: string, value: unknown): this;
  on(cmd: string, handler: Handler | unknown): this {
    this.handlers.set(cmd, typeof handler === 'function' ? (handler as Handler) : () => handler);
    return this;
  }

  // Answers with the back end's error sentence.
  refuse(cmd: string, sentence: string): this {
    return this.on(cmd, () => {
      throw new Refusal(sentence);
    });
  }

  emit(name: string, payload: unknown): void {
    dispatchEvent(name, payload);
  }

  callsOf(cmd: string): Record<string, unknown>[] {
    return this.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
  }

  uninstall(): void {
    setTransport(null);
  }

  private async answer(request: string): Promise<string> {
    const { cmd, args } = JSON.parse(request) as Call;
    this.calls.push({ cmd, args });
    const handler = this.handlers.get(cmd);
    if (!handler) return JSON.stringify({ ok: false, error: `command ${cmd} not found` });
    try {
      const value = await handler(args);
      return JSON.stringify({ ok: true, value: value ?? null });
    } catch (error) {
      if (error instanceof Refusal) return JSON.stringify({ ok: false, error: error.sentence });
      throw error;
    }
  }
}

// Lets pending promises and Svelte's updates run.
export async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) await new Promise((resolve) => setTimeout(resolve, 0));
}

// Holds each answer of `cmd` until the test lets it go: `take` works the
// call out as it comes (the back end stores the change there and then),
// and its answer waits in the list that is given back.
export function holdAnswers(bridge: FakeBridge, cmd: string, take: Handler): (() => void)[] {
  const held: (() => void)[] = [];
  bridge.on(cmd, (args: Record<string, unknown>) => {
    const answer = take(args);
    return new Promise((resolve) => held.push(() => resolve(answer)));
  });
  return held;
}

// Answers the oldest held call first, until none waits, with `after` run
// once each answer has been heard.
export async function answerInOrder(held: (() => void)[], after: () => void): Promise<void> {
  await settle();
  while (held.length > 0) {
    held.shift()!();
    await settle();
    after();
  }
}

// Answers the newest held call first, again and again, until none waits.
export async function answerNewestFirst(held: (() => void)[]): Promise<void> {
  await settle();
  while (held.length > 0) {
    held.pop()!();
    await settle();
  }
}
