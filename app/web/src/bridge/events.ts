// Events from the back end: the program runs
// `window.__corvane.event(name, payload)` in every window it shows, and
// `window.__corvane.beforeQuit()` as it quits. Each store subscribes to the
// events of its concern; a handler that throws is reported on the console
// and does not stop the others.
import { settleBeforeQuit } from './before_quit';
import type { EventName, EventPayload } from './event_types';

type Handler = (payload: unknown) => void;

const handlers = new Map<string, Set<Handler>>();

export function on<E extends EventName>(name: E, handler: (payload: EventPayload<E>) => void): () => void {
  let set = handlers.get(name);
  if (!set) {
    set = new Set();
    handlers.set(name, set);
  }
  const entry = handler as Handler;
  set.add(entry);
  return () => {
    set.delete(entry);
  };
}

// Hands one event to its handlers; the program's script and the tests' fake
// bridge both come through here.
export function dispatchEvent(name: string, payload: unknown): void {
  const set = handlers.get(name);
  if (!set) return;
  for (const handler of [...set]) {
    try {
      handler(payload);
    } catch (error) {
      console.error(`event ${name}:`, error);
    }
  }
}

export function installEventReceiver(target: Window = window): void {
  (target as unknown as { __corvane: { event: typeof dispatchEvent; beforeQuit: typeof settleBeforeQuit } }).__corvane = {
    event: dispatchEvent,
    beforeQuit: settleBeforeQuit,
  };
}
