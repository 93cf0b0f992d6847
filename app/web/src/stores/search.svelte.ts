// Search across the transcripts: every meeting that holds the words asked
// (the best meeting first) with how many passages it holds and the first of
// them in the order they were said, more of one meeting on demand, and the
// meetings' titles and dates for the groups' headings. The meetings are
// shown a page at a time, so a word said in thousands of meetings reads the
// headings only of those shown. A hit names only its
// meeting, so each meeting is found in the list's rows, or read by the
// moment its id was made, which for a recording is when it started.
import { SvelteMap } from 'svelte/reactivity';
import { on } from '../bridge/events';
import { errorText, invoke } from '../bridge/invoke';
import type { MeetingSummary } from '../bridge/types/meetings';
import type { MeetingHits, SearchHit } from '../bridge/types/search';
import { batched } from '../lib/batch';
import { meetings } from './meetings.svelte';

// One meeting of the results, with what is being read of it.
export interface HitGroup extends MeetingHits {
  loadingMore: boolean;
  moreError: string | null;
}

// The passages shown of a meeting and the page read after them, the page
// in its place; a passage both already hold is shown once. A passage of a
// transcript kept aside from an import has no turn id: its moment and its
// words name it.
const passageKey = (hit: SearchHit) => hit.turnId || `aside:${hit.startMs}:${hit.snippet}`;

export function withMore(shown: readonly SearchHit[], more: readonly SearchHit[]): SearchHit[] {
  const known = new Set(shown.map(passageKey));
  return [...shown, ...more.filter((hit) => !known.has(passageKey(hit)))];
}

const CROCKFORD = '0123456789ABCDEFGHJKMNPQRSTVWXYZ';

// The moment (Unix ms) in the first ten characters of a ULID, or null.
export function ulidTime(id: string): number | null {
  if (id.length !== 26) return null;
  let time = 0;
  for (const char of id.slice(0, 10).toUpperCase()) {
    const digit = CROCKFORD.indexOf(char);
    if (digit < 0) return null;
    time = time * 32 + digit;
  }
  return time;
}

const DAY = 86_400_000;

// Meetings shown at first and added by each "Show more meetings"; the
// search's answer carries the first passages of as many.
export const MEETINGS_PAGE = 50;

// The list's rows first; without them, the meetings that started within a
// day of the moment the id was made.
type MeetingLookup = (id: string) => Promise<MeetingSummary | null>;

export const findMeeting: MeetingLookup = async (id) => {
  // The list reads a changed meeting again on the same event: its row then is the new one.
  await meetings.idle();
  const shown = meetings.rows.find((row) => row.id === id);
  if (shown) return shown;
  const made = ulidTime(id);
  if (made === null) return null;
  const near = await invoke('list_meetings', { query: { since: made - DAY, until: made + DAY } });
  return near.find((row) => row.id === id) ?? null;
};

export class SearchStore {
  // The words the results answer.
  query = $state('');
  groups = $state.raw<HitGroup[]>([]);
  // How many of the groups are shown, and whether the headings of the next
  // page of them are being read.
  shown = $state(0);
  loadingMeetings = $state(false);
  meetingsError = $state<string | null>(null);
  loading = $state(false);
  error = $state<string | null>(null);
  // What the groups' headings show, by meeting id; null when not found.
  readonly meetings = new SvelteMap<string, MeetingSummary | null>();

  readonly passages = $derived(this.groups.reduce((sum, group) => sum + group.passages, 0));
  readonly visible = $derived(this.groups.slice(0, this.shown));

  private stop_: (() => void) | null = null;
  private generation = 0;
  // A meeting in the results that changed is read again (its title).
  private updates = batched<string>((ids) => this.resolve(ids));

  constructor(private readonly lookup: MeetingLookup = findMeeting) {}

  start(): void {
    if (this.stop_) return;
    this.stop_ = on('meeting://updated', ({ id }) => {
      if (this.meetings.has(id)) this.updates.add(id);
    });
  }

  stop(): void {
    this.stop_?.();
    this.stop_ = null;
  }

  idle(): Promise<void> {
    return this.updates.idle();
  }

  // Runs the search for `query`; the same words again keep the results.
  async run(query: string): Promise<void> {
    if (query === this.query && (this.loading || this.error === null)) return;
    const generation = ++this.generation;
    this.query = query;
    this.error = null;
    this.loadingMeetings = false;
    this.meetingsError = null;
    if (query.trim() === '') {
      this.groups = [];
      this.shown = 0;
      this.loading = false;
      return;
    }
    this.loading = true;
    try {
      const found = await invoke('search', { q: query });
      if (generation !== this.generation) return;
      const first = found.slice(0, MEETINGS_PAGE);
      await this.resolve(first.map((group) => group.meetingId).filter((id) => !this.meetings.has(id)));
      if (generation !== this.generation) return;
      this.groups = found.map((group) => ({ ...group, loadingMore: false, moreError: null }));
      this.shown = first.length;
    } catch (error) {
      if (generation === this.generation) this.error = errorText(error);
    } finally {
      if (generation === this.generation) this.loading = false;
    }
  }

  // Shows the next page of meetings with their first passages, once their
  // headings are read. The page is named by its meetings, from the first
  // answer's list, so it costs what they hold. A refusal leaves them
  // unshown, its sentence beside the control.
  async moreMeetings(): Promise<void> {
    if (this.loadingMeetings || this.shown >= this.groups.length) return;
    const generation = this.generation;
    const from = this.shown;
    const next = this.groups.slice(from, from + MEETINGS_PAGE);
    this.loadingMeetings = true;
    this.meetingsError = null;
    try {
      const found = await invoke('search', { q: this.query, meetingIds: next.map((group) => group.meetingId) });
      if (generation !== this.generation) return;
      await this.resolve(next.map((group) => group.meetingId).filter((id) => !this.meetings.has(id)));
      if (generation !== this.generation) return;
      const firstOf = new Map(found.map((group) => [group.meetingId, group.hits]));
      this.groups = this.groups.map((group, i) =>
        i < from || i >= from + next.length
          ? group
          : { ...group, hits: withMore(group.hits, firstOf.get(group.meetingId) ?? []) },
      );
      this.shown = from + next.length;
    } catch (error) {
      if (generation === this.generation) this.meetingsError = errorText(error);
    } finally {
      if (generation === this.generation) this.loadingMeetings = false;
    }
  }

  // Reads the next passages of one meeting of the results, after those shown.
  async more(meetingId: string): Promise<void> {
    const group = this.groups.find((shown) => shown.meetingId === meetingId);
    if (!group || group.loadingMore) return;
    const generation = this.generation;
    const query = this.query;
    this.change(meetingId, { loadingMore: true, moreError: null });
    let next: Partial<HitGroup> = { loadingMore: false };
    try {
      const [found] = await invoke('search', { q: query, meetingId, offset: group.hits.length });
      if (generation !== this.generation) return;
      const shown = this.groups.find((current) => current.meetingId === meetingId)?.hits ?? [];
      const hits = found ? withMore(shown, found.hits) : shown;
      // A page that brought nothing new means the meeting holds no more (it
      // changed since it was counted), so no control offers more of it.
      const passages = hits.length === shown.length ? hits.length : Math.max(found!.passages, hits.length);
      next = { loadingMore: false, passages, hits };
    } catch (error) {
      next = { loadingMore: false, moreError: errorText(error) };
    } finally {
      if (generation === this.generation) this.change(meetingId, next);
    }
  }

  private change(meetingId: string, part: Partial<HitGroup>): void {
    this.groups = this.groups.map((group) => (group.meetingId === meetingId ? { ...group, ...part } : group));
  }

  private async resolve(ids: string[]): Promise<void> {
    await Promise.all(
      ids.map(async (id) => {
        try {
          this.meetings.set(id, await this.lookup(id));
        } catch (error) {
          console.warn(`meeting ${id} of the search could not be read: ${errorText(error)}`);
          this.meetings.set(id, null);
        }
      }),
    );
  }
}

export const search = new SearchStore();
