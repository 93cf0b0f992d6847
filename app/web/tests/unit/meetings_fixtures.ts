// A library of meetings behind a fake `list_meetings` that filters and
// orders as the back end does: start at or after `since`, before `until`,
// newest first with equal starts by id descending, at most `limit`.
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
