// A library of meetings behind a fake `list_meetings` that filters and
// orders as the back end does: start at or after `since`, before `until`,
// in `collectionId`, newest first with equal starts by id descending, at
// most `limit`.
import type { ListQuery, MeetingSummary } from '../../src/bridge/types/meetings';
import { newerFirst } from '../../src/stores/meetings.svelte';

export const DAY = 86_400_000;
export const START = Date.UTC(2026, 9, 27, 14, 30);

export function meeting(n: number, fields: Partial<MeetingSummary> = {}): MeetingSummary {
  return {
    id: `01JC${String(n).padStart(22, '0')}`,
    title: `Meeting ${n}`,
    summary: null,
    startedAt: START - n * DAY,
    durationMs: 45 * 60_000,
    endedAt: null,
    source: 'zoom',
    collectionId: null,
    status: 'ready',
    error: null,
    // As the back end says it: only of a failed meeting, here one whose
    // audio is still there.
    audioToTranscribe: fields.status === 'failed',
    waitsForRoom: false,
    roomNeeded: null,
    beingDeleted: false,
    speakers: [],
    turns: [],
    ...fields,
  };
}

export class FakeLibrary {
  constructor(public rows: MeetingSummary[]) {}

  readonly list = (args: Record<string, unknown>): MeetingSummary[] => {
    const query = (args.query ?? {}) as ListQuery;
    const found = this.rows
      .filter((row) => query.since === undefined || row.startedAt >= query.since)
      .filter((row) => query.until === undefined || row.startedAt < query.until)
      .filter((row) => query.collectionId === undefined || row.collectionId === query.collectionId)
      .sort(newerFirst);
    return query.limit === undefined ? found : found.slice(0, query.limit);
  };

  change(id: string, fields: Partial<MeetingSummary>): void {
    this.rows = this.rows.map((row) => (row.id === id ? { ...row, ...fields } : row));
  }

  remove(id: string): void {
    this.rows = this.rows.filter((row) => row.id !== id);
  }
}

// The DOM test runner lays nothing out, so a virtual list would see a
// window of no height and draw no row: this tells the list that its window
// is `height` pixels tall and each row `rowHeight`, and gives every element
// a parent that lays it out (the list measures only such rows). Gives back
// what it replaced.
export function sizedViewports(height: number, rowHeight = 72): () => void {
  const original = window.ResizeObserver;
  const offsetParent = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'offsetParent');
  class SizedObserver {
    constructor(private readonly report: ResizeObserverCallback) {}
    observe(target: Element): void {
      const tall = target.getAttribute('role') === 'list' ? height : rowHeight;
      const entry = { target, contentRect: { width: 800, height: tall } } as unknown as ResizeObserverEntry;
      queueMicrotask(() => this.report([entry], this as unknown as ResizeObserver));
    }
    unobserve(): void {}
    disconnect(): void {}
  }
  window.ResizeObserver = SizedObserver as unknown as typeof ResizeObserver;
  Object.defineProperty(HTMLElement.prototype, 'offsetParent', {
    configurable: true,
    get(this: HTMLElement) {
      return this.parentElement;
    },
  });
  return () => {
    window.ResizeObserver = original;
    if (offsetParent) Object.defineProperty(HTMLElement.prototype, 'offsetParent', offsetParent);
  };
}
