// The library's meetings as the meetings page lists them: newest first, read
// a page at a time through the list's filter (a collection, a time window),
// kept current by "meeting://updated" (only the meeting it names is read
// again, with the marks) and "pipeline://progress" (the stage and fraction
// of each meeting being transcribed). The star and the tags are not in the
// list's rows: they come from the library's marks. Rows far from what the
// page shows keep only what places and names them: their speakers, speaker
// strip and summary are let go, and read again as they come near the view.
import { SvelteMap } from 'svelte/reactivity';
import { on } from '../bridge/events';
import { errorText, invoke } from '../bridge/invoke';
import type { MeetingMarksView } from '../bridge/types/meeting';
import type { ListQuery, MeetingSummary, PipelineStage } from '../bridge/types/meetings';
import { batched } from '../lib/batch';
import { saysLibraryDiskFull } from '../lib/meeting_words';
import { tries } from './transcribe_again';

// One read's worth of rows: enough to fill a tall window, and what the
// back end builds quickly however long the transcripts are.
export const PAGE_SIZE = 50;
// Rows on either side of the view that keep all they show: a fling of a
// few rows a frame reaches a row let go only after its details were read
// again.
export const KEPT_AROUND_VIEW = 2 * PAGE_SIZE;

export interface StageProgress {
  stage: PipelineStage;
  fraction: number;
}

// Which meetings the list shows: those of one collection, those that
// started in a window; nothing set lists the whole library.
interface MeetingFilter {
  collectionId?: string;
  since?: number;
  until?: number;
}

export type Marks = Pick<MeetingMarksView, 'starred' | 'tags'>;

const NO_MARKS: Marks = { starred: false, tags: [] };

function sameFilter(a: MeetingFilter, b: MeetingFilter): boolean {
  return a.collectionId === b.collectionId && a.since === b.since && a.until === b.until;
}

// The filter's members as the list command reads them, with `until` made
// narrower by a page's own bound; members not set are left out.
function queryOf(filter: MeetingFilter, page: ListQuery = {}): ListQuery {
  const query: ListQuery = {};
  const since = narrower(filter.since, page.since, Math.max);
  const until = narrower(filter.until, page.until, Math.min);
  if (since !== undefined) query.since = since;
  if (until !== undefined) query.until = until;
  if (filter.collectionId !== undefined) query.collectionId = filter.collectionId;
  if (page.limit !== undefined) query.limit = page.limit;
  return query;
}

function narrower(a: number | undefined, b: number | undefined, pick: (a: number, b: number) => number) {
  return a === undefined ? b : b === undefined ? a : pick(a, b);
}

// The back end's order: newest start first, equal starts by id descending.
export function newerFirst(a: MeetingSummary, b: MeetingSummary): number {
  if (a.startedAt !== b.startedAt) return b.startedAt - a.startedAt;
  return a.id < b.id ? 1 : a.id > b.id ? -1 : 0;
}

function settled(row: MeetingSummary): boolean {
  return row.status === 'ready' || row.status === 'failed';
}

// A row as the list keeps it far from the view: the speakers, turns and
// summary are the bulk of a row, thousands of turns for a long meeting.
const NONE: never[] = [];

function withoutDetails(row: MeetingSummary): MeetingSummary {
  return { ...row, summary: null, speakers: NONE, turns: NONE };
}

export class MeetingsStore {
  // Replaced whole on every change the page shows, so a long list is not
  // wrapped in deep proxies; only a row far from the view is let go in place.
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
  filter = $state.raw<MeetingFilter>({});
  // The star and tags of every marked meeting, by id.
  readonly marks = new SvelteMap<string, Marks>();
  // The sentence of a refused star, on the row that asked.
  starError = $state<{ id: string; message: string } | null>(null);
  // The sentence of a refused Transcribe again, on the row that asked.
  againError = $state<{ id: string; message: string } | null>(null);
  // The rows whose details were let go (the very objects in `rows`).
  private readonly letGo = new WeakSet<MeetingSummary>();
  // The ids whose details are being read again.
  private readonly reading = new Set<string>();
  // The rows the page shows, from the first to the last.
  private view = { first: 0, last: 0 };
  // What the last look around the view found.
  private kept: { rows: MeetingSummary[]; from: number; to: number } = { rows: [], from: 0, to: 0 };

  private stops: (() => void)[] = [];
  private firstPage: Promise<void> = Promise.resolve();
  private updates = batched<string>((ids) => this.reread(ids));
  // Counts filter changes: an answer read for an earlier filter is dropped.
  private generation = 0;

  start(): void {
    if (this.stops.length > 0) return;
    this.stops.push(
      on('meeting://updated', ({ id }) => {
        this.libraryChanged();
        this.updates.add(id);
      }),
      on('pipeline://progress', ({ id, stage, fraction }) => this.progress.set(id, { stage, fraction })),
    );
    void this.reload();
    void this.readMarks();
  }

  stop(): void {
    for (const stop of this.stops.splice(0)) stop();
  }

  // The library saved a change: a row's refusal for a full disk holds no
  // more.
  private libraryChanged(): void {
    if (this.starError && saysLibraryDiskFull(this.starError.message)) this.starError = null;
    if (this.againError && saysLibraryDiskFull(this.againError.message)) this.againError = null;
  }

  // The first page from scratch: at start, and Try again after a failure.
  reload(): Promise<void> {
    this.firstPage = this.readFirstPage();
    return this.firstPage;
  }

  // Lists what `filter` names from its first page; the same filter again
  // keeps what is shown.
  setFilter(filter: MeetingFilter): Promise<void> {
    if (sameFilter(filter, this.filter)) return this.firstPage;
    this.filter = filter;
    this.generation++;
    this.rows = [];
    this.loaded = false;
    this.hasMore = false;
    return this.reload();
  }

  marksOf(id: string): Marks {
    return this.marks.get(id) ?? NO_MARKS;
  }

  async star(id: string, starred: boolean): Promise<void> {
    this.starError = null;
    try {
      await invoke('set_meeting_starred', { id, starred });
      // Shown at once; the update the change announces reads the marks again.
      this.marks.set(id, { ...this.marksOf(id), starred });
    } catch (error) {
      this.starError = { id, message: errorText(error) };
    }
  }

  async transcribeAgain(id: string): Promise<void> {
    this.againError = null;
    const refused = await tries.ask(id);
    if (refused !== null) this.againError = { id, message: refused };
  }

  // Tags a change just stored, shown before the marks are read again.
  noteTags(id: string, tags: string[]): void {
    this.marks.set(id, { ...this.marksOf(id), tags });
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
    const generation = this.generation;
    this.loading = true;
    this.error = null;
    try {
      const query = queryOf(this.filter, { until: last.startedAt + 1, limit });
      const page = await invoke('list_meetings', { query });
      if (generation !== this.generation) return;
      // Only rows of the last start can be in the page already, and the
      // rest follow them in the back end's order: a long list is neither
      // searched nor sorted again for each page.
      const ties = new Set(this.rows.slice(this.rows.length - sameStart).map((row) => row.id));
      const fresh = page.filter((row) => !ties.has(row.id));
      const rows = [...this.rows, ...fresh];
      const ordered = fresh.every((row, i) => newerFirst(rows[this.rows.length + i - 1]!, row) < 0);
      this.rows = ordered ? rows : rows.sort(newerFirst);
      this.hasMore = page.length === limit;
      this.keepNearView();
    } catch (error) {
      if (generation === this.generation) this.error = errorText(error);
    } finally {
      if (generation === this.generation) this.loading = false;
    }
  }

  // The page shows rows `first` to `last`: those around them keep all they
  // show, the rest let theirs go, and rows let go that are near again are
  // read again.
  showing(first: number, last: number): void {
    this.view = { first, last };
    this.keepNearView();
  }

  private keepNearView(): void {
    // Worked out again only when the view has moved by some rows or the
    // rows changed, not on every frame of a scroll.
    const step = PAGE_SIZE / 2;
    const near = {
      from: Math.floor((this.view.first - KEPT_AROUND_VIEW) / step) * step,
      to: Math.ceil((this.view.last + KEPT_AROUND_VIEW) / step) * step,
    };
    if (this.kept.rows === this.rows && this.kept.from === near.from && this.kept.to === near.to) return;
    // Rows are let go a page beyond the near ones, so a scroll lets a
    // page's worth go at a time. A row let go is far from anything drawn, so
    // it is let go in place: copying the whole list for it would tell the
    // page of a change it does not show.
    const from = near.from - PAGE_SIZE;
    const to = near.to + PAGE_SIZE;
    const rows = this.rows as MeetingSummary[];
    rows.forEach((row, index) => {
      if ((index >= from && index <= to) || this.letGo.has(row)) return;
      const light = withoutDetails(row);
      this.letGo.add(light);
      rows[index] = light;
    });
    this.kept = { rows: this.rows, ...near };
    // Runs of rows let go near the view, each read again by its starts.
    let run: MeetingSummary[] = [];
    for (let index = Math.max(0, near.from); index <= Math.min(near.to, this.rows.length - 1); index++) {
      const row = this.rows[index]!;
      if (this.letGo.has(row) && !this.reading.has(row.id)) run.push(row);
      else if (run.length > 0) {
        void this.readAgain(run);
        run = [];
      }
    }
    if (run.length > 0) void this.readAgain(run);
  }

  // The details of rows let go, read by the starts they span: a row the
  // answer lacks was deleted (or moved out of the collection shown).
  private async readAgain(run: MeetingSummary[]): Promise<void> {
    const generation = this.generation;
    for (const row of run) this.reading.add(row.id);
    try {
      const newest = run[0]!.startedAt;
      const oldest = run.at(-1)!.startedAt;
      const slot = await invoke('list_meetings', { query: queryOf(this.filter, { since: oldest, until: newest + 1 }) });
      if (generation !== this.generation) return;
      const fresh = new Map(slot.map((row) => [row.id, row]));
      const asked = new Set(run.map((row) => row.id));
      this.rows = this.rows.flatMap((row) => {
        if (!asked.has(row.id) || !this.letGo.has(row)) return [row];
        const read = fresh.get(row.id);
        if (!read || settled(read)) this.progress.delete(row.id);
        return read ? [read] : [];
      });
    } catch (error) {
      console.warn(`meetings coming into view could not be read again: ${errorText(error)}`);
    } finally {
      for (const row of run) this.reading.delete(row.id);
    }
  }

  // Settles what is pending from events (tests wait on it).
  idle(): Promise<void> {
    return this.updates.idle();
  }

  private async readFirstPage(): Promise<void> {
    const generation = this.generation;
    this.loading = true;
    this.error = null;
    try {
      const page = await invoke('list_meetings', { query: queryOf(this.filter, { limit: PAGE_SIZE }) });
      if (generation !== this.generation) return;
      this.rows = page;
      this.hasMore = page.length === PAGE_SIZE;
      this.loaded = true;
      for (const row of page) this.noteStatus(row);
    } catch (error) {
      if (generation === this.generation) this.error = errorText(error);
    } finally {
      if (generation === this.generation) this.loading = false;
    }
  }

  private async readMarks(): Promise<void> {
    try {
      const marks = await invoke('meeting_marks');
      const fresh = new Map(marks.map((mark) => [mark.meetingId, mark]));
      for (const id of [...this.marks.keys()]) if (!fresh.has(id)) this.marks.delete(id);
      for (const [id, { starred, tags }] of fresh) {
        // Only a change is written, so a row whose marks held is not drawn again.
        const known = this.marks.get(id);
        const same = known?.starred === starred && known.tags.join('\n') === tags.join('\n');
        if (!same) this.marks.set(id, { starred, tags });
      }
    } catch (error) {
      console.warn(`the meetings' marks could not be read: ${errorText(error)}`);
    }
  }

  // Each meeting shown is read again by its own start time, which lists it
  // and only the meetings that started in the same millisecond; a start never
  // changes, so a meeting missing from its slot was deleted (or, through the
  // filter, moved out of the collection shown). A meeting not shown yet can
  // sit anywhere in the library; the one read that finds a new one where it
  // most likely is, at the top, is the first page.
  private async reread(ids: string[]): Promise<void> {
    await this.readMarks();
    await this.firstPage;
    // Without a first page there is nothing to patch; reading it brings all.
    if (!this.loaded) return;
    const generation = this.generation;
    let unknown = false;
    for (const id of ids) {
      const shown = this.rows.find((row) => row.id === id);
      if (!shown) {
        unknown = true;
        continue;
      }
      try {
        const slot = await invoke('list_meetings', {
          query: queryOf(this.filter, { since: shown.startedAt, until: shown.startedAt + 1 }),
        });
        if (generation !== this.generation) return;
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
    const generation = this.generation;
    try {
      const page = await invoke('list_meetings', { query: queryOf(this.filter, { limit: PAGE_SIZE }) });
      if (generation !== this.generation) return;
      const oldest = page.at(-1);
      // The page stands for the newest meetings; what was shown below it stays.
      const below = oldest && page.length === PAGE_SIZE ? this.rows.filter((row) => newerFirst(oldest, row) < 0) : [];
      this.rows = [...page, ...below];
      if (page.length < PAGE_SIZE) this.hasMore = false;
      for (const row of page) this.noteStatus(row);
    } catch (error) {
      console.warn(`the newest meetings could not be read again: ${errorText(error)}`);
    }
  }

  private replace(fresh: MeetingSummary): void {
    this.rows = this.rows.map((row) => (row.id === fresh.id ? fresh : row));
    this.noteStatus(fresh);
  }

  // A settled meeting's progress is over; a Transcribe again learns how it went.
  private noteStatus(row: MeetingSummary): void {
    if (settled(row)) this.progress.delete(row.id);
    tries.seen(row.id, row.status);
  }

  private remove(id: string): void {
    this.rows = this.rows.filter((row) => row.id !== id);
    this.progress.delete(id);
  }
}

export const meetings = new MeetingsStore();
