// The upcoming meetings agents have put in the calendar, for the window of
// time the calendar page shows. Agents write them from another process and
// no event says so, so the page asks again when it wants them fresh
// (`refresh`); the rows shown stay until the new answer replaces them.
import { errorText, invoke } from '../bridge/invoke';
import type { UpcomingView } from '../bridge/types/calendar';

interface TimeWindow {
  from: number;
  until: number;
}

export class CalendarStore {
  // The window the rows belong to; null before the first `show`.
  window = $state.raw<TimeWindow | null>(null);
  rows = $state.raw<UpcomingView[]>([]);
  // The window's first answer has come (an empty one included).
  loaded = $state(false);
  loading = $state(false);
  // The sentence of the last failed read; the rows shown stay.
  error = $state<string | null>(null);

  // Answers can overtake each other when the person steps through windows
  // quickly: only the answer to the latest question is shown.
  private asked = 0;

  // Lists the meetings starting in `window`; the same window again keeps
  // what is shown.
  show(window: TimeWindow): Promise<void> {
    if (this.window && this.window.from === window.from && this.window.until === window.until) return Promise.resolve();
    this.window = window;
    this.rows = [];
    this.loaded = false;
    return this.read();
  }

  // The shown window read again: after a failure, or to see what agents
  // changed meanwhile.
  refresh(): Promise<void> {
    return this.window ? this.read() : Promise.resolve();
  }

  private async read(): Promise<void> {
    const window = this.window;
    if (!window) return;
    const ask = ++this.asked;
    this.loading = true;
    try {
      const rows = await invoke('list_upcoming_meetings', { from: window.from, until: window.until });
      if (ask !== this.asked) return;
      this.rows = rows;
      this.loaded = true;
      this.error = null;
    } catch (error) {
      if (ask === this.asked) this.error = errorText(error);
    } finally {
      if (ask === this.asked) this.loading = false;
    }
  }
}

export const calendar = new CalendarStore();
