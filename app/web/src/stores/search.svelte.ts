// Search across the transcripts: the hits for the words asked, grouped by
// meeting (the best meeting first, each meeting's hits in the order they
// were said), and the meetings' titles and dates for the groups' headings.
// A hit names only its meeting, so each meeting is found in the list's
// rows, or read by the moment its id was made, which for a recording is
// when it started.
import { SvelteMap } from 'svelte/reactivity';
import { on } from '../bridge/events';
import { errorText, invoke } from '../bridge/invoke';
import type { MeetingSummary } from '../bridge/types/meetings';
import type { SearchHit } from '../bridge/types/search';
import { batched } from '../lib/batch';
import { meetings } from './meetings.svelte';

interface HitGroup {
  meetingId: string;
  hits: SearchHit[];
}

export function groupByMeeting(hits: readonly SearchHit[]): HitGroup[] {
  const groups = new Map<string, SearchHit[]>();
  for (const hit of hits) groups.set(hit.meetingId, [...(groups.get(hit.meetingId) ?? []), hit]);
  return [...groups].map(([meetingId, found]) => ({
    meetingId,
    // A hit whose turn is gone has no place; it goes last.
    hits: [...found].sort((a, b) => (a.startMs ?? Infinity) - (b.startMs ?? Infinity)),
  }));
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
  // The words the hits answer.
  query = $state('');
  hits = $state.raw<SearchHit[]>([]);
  loading = $state(false);
  error = $state<string | null>(null);
  // What the groups' headings show, by meeting id; null when not found.
  readonly meetings = new SvelteMap<string, MeetingSummary | null>();

  readonly groups = $derived(groupByMeeting(this.hits));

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
    if (query.trim() === '') {
      this.hits = [];
      this.loading = false;
      return;
    }
    this.loading = true;
    try {
      const hits = await invoke('search', { q: query });
      if (generation !== this.generation) return;
      this.hits = hits;
      await this.resolve([...new Set(hits.map((hit) => hit.meetingId))].filter((id) => !this.meetings.has(id)));
    } catch (error) {
      if (generation === this.generation) this.error = errorText(error);
    } finally {
      if (generation === this.generation) this.loading = false;
    }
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
