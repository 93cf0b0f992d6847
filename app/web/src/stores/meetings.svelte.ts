// The library's meetings as the meetings page lists them: newest first, read
// a page at a time, kept current by "meeting://updated" (only the meeting it
// names is read again) and "pipeline://progress" (the stage and fraction of
// each meeting being transcribed).
import { SvelteMap } from 'svelte/reactivity';
import { on } from '../bridge/events';
import { errorText, invoke } from '../bridge/invoke';
import type { MeetingSummary, PipelineStage } from '../bridge/types/meetings';
import { batched } from '../lib/batch';

// One read's worth of rows: enough to fill a tall window, and what the
// back end builds quickly however long the transcripts are.
export const PAGE_SIZE = 50;

export interface StageProgress {
  stage: PipelineStage;
  fraction: number;
}

// The back end's order: newest start first, equal starts by id descending.
export function newerFirst(a: MeetingSummary, b: MeetingSummary): number {
  if (a.startedAt !== b.startedAt) return b.startedAt - a.startedAt;
  return a.id < b.id ? 1 : a.id > b.id ? -1 : 0;
}

function settled(row: MeetingSummary): boolean {
  return row.status === 'ready' || row.status === 'failed';
}

export class MeetingsStore {
  // Replaced whole on every change, never mutated: a long list is not
  // wrapped in deep proxies.
  rows = $state.raw<MeetingSummary[]>([]);
  // The first page has answered (an empty library included).
  loaded = $state(false);
  loading = $state(false);
  // Older meetings than the last row may exist.
  hasMore = $state(false);
  // The sentence of the last failed page read; the rows shown stay.
  error = $state<string | null>(null);
  // By meeting id, while its transcription runs.
  readonly progress = new SvelteMap<string, StageProgress>();

  private stops: (() => void)[] = [];
  private firstPage: Promise<void> = Promise.resolve();
  private updates = batched<string>((ids) => this.reread(ids));

  start(): void {
    if (this.stops.length > 0) return;
    this.stops.push(
      on('meeting://updated', ({ id }) => this.updates.add(id)),
      on('pipeline://progress', ({ id, stage, fraction }) => this.progress.set(id, { stage, fraction })),
    );
    void this.reload();
  }

  stop(): void {
    for (const stop of this.stops.splice(0)) stop();
  }

  // The first page from scratch: at start, and Try again after a failure.
  reload(): Promise<void> {
    this.firstPage = this.readFirstPage();
    return this.firstPage;
  }

  // The next page, older than the last row shown.
  async loadMore(): Promise<void> {
    const last = this.rows.at(-1);
    if (!last || this.loading || !this.hasMore) return;
    // The back end pages by start time only ("before `until`"), so the page
    // starts at the last row's start again, asking for as many more as rows
    // shown with that start; ties at a page's end are neither lost nor doubled.
    let sameStart = 0;
    for (let i = this.rows.length - 1; i >= 0 && this.rows[i]!.startedAt === last.startedAt; i--) sameStart++;
    const limit = PAGE_SIZE + sameStart;
    this.loading = true;
    this.error = null;
    try {
      const page = await invoke('list_meetings', { query: { until: last.startedAt + 1, limit } });
      const shown = new Set(this.rows.map((row) => row.id));
      this.rows = [...this.rows, ...page.filter((row) => !shown.has(row.id))].sort(newerFirst);
      this.hasMore = page.length === limit;
    } catch (error) {
      this.error = errorText(error);
    } finally {
      this.loading = false;
    }
  }

  // Settles what is pending from events (tests wait on it).
  idle(): Promise<void> {
    return this.updates.idle();
  }

  private async readFirstPage(): Promise<void> {
    this.loading = true;
    this.error = null;
    try {
      const page = await invoke('list_meetings', { query: { limit: PAGE_SIZE } });
      this.rows = page;
      this.hasMore = page.length === PAGE_SIZE;
      this.loaded = true;
      for (const row of page) if (settled(row)) this.progress.delete(row.id);
    } catch (error) {
      this.error = errorText(error);
    } finally {
      this.loading = false;
    }
  }

  // Each meeting shown is read again by its own start time, which lists it
  // and only the meetings that started in the same millisecond; a start never
  // changes, so a meeting missing from its slot was deleted. A meeting not
  // shown yet can sit anywhere in the library; the one read that finds a new
  // one where it most likely is, at the top, is the first page.
  private async reread(ids: string[]): Promise<void> {
    await this.firstPage;
    // Without a first page there is nothing to patch; reading it brings all.
    if (!this.loaded) return;
    let unknown = false;
    for (const id of ids) {
      const shown = this.rows.find((row) => row.id === id);
      if (!shown) {
        unknown = true;
        continue;
      }
      try {
        const slot = await invoke('list_meetings', {
          query: { since: shown.startedAt, until: shown.startedAt + 1 },
        });
        const fresh = slot.find((row) => row.id === id);
        if (fresh) this.replace(fresh);
        else this.remove(id);
      } catch (error) {
        console.warn(`meeting ${id} could not be read again: ${errorText(error)}`);
      }
    }
    if (unknown) await this.mergeFirstPage();
  }

  private async mergeFirstPage(): Promise<void> {
    try {
      const page = await invoke('list_meetings', { query: { limit: PAGE_SIZE } });
      const oldest = page.at(-1);
      // The page stands for the newest meetings; what was shown below it stays.
      const below = oldest && page.length === PAGE_SIZE ? this.rows.filter((row) => newerFirst(oldest, row) < 0) : [];
      this.rows = [...page, ...below];
      if (page.length < PAGE_SIZE) this.hasMore = false;
      for (const row of page) if (settled(row)) this.progress.delete(row.id);
    } catch (error) {
      console.warn(`the newest meetings could not be read again: ${errorText(error)}`);
    }
  }

  private replace(fresh: MeetingSummary): void {
    this.rows = this.rows.map((row) => (row.id === fresh.id ? fresh : row));
    if (settled(fresh)) this.progress.delete(fresh.id);
  }

  private remove(id: string): void {
    this.rows = this.rows.filter((row) => row.id !== id);
    this.progress.delete(id);
  }
}

export const meetings = new MeetingsStore();
