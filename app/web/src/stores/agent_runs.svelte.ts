// The hand-offs to agents across meetings. The back end keeps receipts and
// runs per meeting, so the page walks the meetings newest first, a page at
// a time, and keeps those that were handed to an agent; a meeting whose
// jobs or runs change announces itself ("meeting://updated") and only that
// meeting is read again.
import { on } from '../bridge/events';
import { errorText, invoke } from '../bridge/invoke';
import type { AgentRunView, Receipt } from '../bridge/types/handoffs';
import type { MeetingSummary } from '../bridge/types/meetings';
import { batched } from '../lib/batch';

export const MEETINGS_PER_PAGE = 50;
// One look further back reads at most this many meetings before it stops
// to let the person ask for more.
const MEETINGS_PER_LOOK = 200;
// Meetings read at the same time.
const READS_AT_ONCE = 4;

export interface MeetingHandoffs {
  meeting: MeetingSummary;
  // The meeting's latest job with what agents recorded for it.
  receipt: Receipt | null;
  // Earliest start first.
  runs: AgentRunView[];
}

export type HandoffFilter = 'all' | 'failed' | 'active';

// Waiting for names, queued or running.
const ACTIVE = new Set(['waiting', 'ready', 'claimed']);

function matches(entry: MeetingHandoffs, filter: HandoffFilter): boolean {
  const state = entry.receipt?.state;
  if (filter === 'failed') return state === 'failed';
  if (filter === 'active') return state !== undefined && ACTIVE.has(state);
  return true;
}

export class AgentRunsStore {
  // Meetings handed to an agent, newest first.
  entries = $state.raw<MeetingHandoffs[]>([]);
  filter = $state<HandoffFilter>('all');
  loading = $state(false);
  loaded = $state(false);
  // No older meeting is left to look at.
  exhausted = $state(false);
  // How many meetings were looked at.
  scanned = $state(0);
  loadError = $state<string | null>(null);
  retrying = $state<string | null>(null);
  // A refused retry's sentence, by job id.
  retryErrors = $state<Record<string, string>>({});

  readonly shown = $derived(this.entries.filter((entry) => matches(entry, this.filter)));

  // Every meeting looked at, by id, with or without hand-offs.
  private seen = new Map<string, MeetingSummary>();
  private oldestStart: number | null = null;
  private stop_: (() => void) | null = null;
  private rereads = batched<string>((ids) => this.reread(ids));

  start(): void {
    if (this.stop_) return;
    this.stop_ = on('meeting://updated', ({ id }) => this.rereads.add(id));
    // Changes while the page was closed were not followed: start afresh.
    this.entries = [];
    this.seen.clear();
    this.oldestStart = null;
    this.scanned = 0;
    this.loaded = false;
    this.exhausted = false;
    this.retryErrors = {};
    void this.lookFurther();
  }

  stop(): void {
    this.stop_?.();
    this.stop_ = null;
  }

  idle(): Promise<void> {
    return this.rereads.idle();
  }

  // Reads older meetings until some were handed to an agent, or a look's
  // worth of meetings was read, or none is left.
  async lookFurther(): Promise<void> {
    if (this.loading || this.exhausted) return;
    this.loading = true;
    this.loadError = null;
    const before = this.entries.length;
    let read = 0;
    try {
      while (!this.exhausted && read < MEETINGS_PER_LOOK && this.entries.length === before) {
        const query = { limit: MEETINGS_PER_PAGE, ...(this.oldestStart === null ? {} : { until: this.oldestStart }) };
        const answered = await invoke('list_meetings', { query });
        // A short page is the last one.
        if (answered.length < MEETINGS_PER_PAGE) this.exhausted = true;
        const page = answered.filter((meeting) => !this.seen.has(meeting.id));
        if (page.length === 0) {
          this.exhausted = true;
          break;
        }
        read += page.length;
        for (const meeting of page) this.seen.set(meeting.id, meeting);
        this.oldestStart = Math.min(...page.map((meeting) => meeting.startedAt));
        this.scanned = this.seen.size;
        this.place(await this.readAll(page));
      }
      this.loaded = true;
    } catch (error) {
      this.loadError = errorText(error);
    } finally {
      this.loading = false;
    }
  }

  async retry(jobId: string, meetingId: string): Promise<void> {
    if (this.retrying) return;
    this.retrying = jobId;
    const { [jobId]: _gone, ...rest } = this.retryErrors;
    this.retryErrors = rest;
    try {
      await invoke('retry_handoff', { jobId });
      // The job's new state at once, without waiting for its announcement.
      await this.reread([meetingId]);
    } catch (error) {
      this.retryErrors = { ...this.retryErrors, [jobId]: errorText(error) };
    } finally {
      this.retrying = null;
    }
  }

  private async reread(ids: string[]): Promise<void> {
    const known = ids.flatMap((id) => {
      const meeting = this.seen.get(id);
      return meeting ? [meeting] : [];
    });
    // A meeting recorded since the page was opened: read the newest ones again.
    if (known.length < ids.length && this.loaded) {
      const newest = await invoke('list_meetings', { query: { limit: MEETINGS_PER_PAGE } }).catch(() => []);
      for (const meeting of newest) {
        if (ids.includes(meeting.id) && !this.seen.has(meeting.id)) {
          this.seen.set(meeting.id, meeting);
          known.push(meeting);
        }
      }
      this.scanned = this.seen.size;
    }
    if (known.length === 0) return;
    const fresh = await this.readAll(known);
    const gone = new Set(known.map((meeting) => meeting.id));
    this.entries = this.entries.filter((entry) => !gone.has(entry.meeting.id));
    this.place(fresh);
  }

  // Each meeting's receipt and runs, a few meetings at a time. A meeting
  // that cannot be read is left out and the page says why.
  private async readAll(meetings: MeetingSummary[]): Promise<MeetingHandoffs[]> {
    const out: MeetingHandoffs[] = [];
    for (let i = 0; i < meetings.length; i += READS_AT_ONCE) {
      const batch = meetings.slice(i, i + READS_AT_ONCE);
      const read = await Promise.all(batch.map((meeting) => this.readOne(meeting)));
      for (const entry of read) if (entry) out.push(entry);
    }
    return out;
  }

  private async readOne(meeting: MeetingSummary): Promise<MeetingHandoffs | null> {
    try {
      const [receipt, runs] = await Promise.all([
        invoke('get_receipt', { meetingId: meeting.id }),
        invoke('list_agent_runs', { meetingId: meeting.id }),
      ]);
      // The row an import wrote finished is no hand-off: no agent had the meeting.
      return { meeting, receipt: receipt?.imported ? null : receipt, runs };
    } catch (error) {
      this.loadError = errorText(error);
      return null;
    }
  }

  // Adds the meetings that have hand-offs, keeping the newest first.
  private place(read: MeetingHandoffs[]): void {
    const handed = read.filter((entry) => entry.receipt !== null || entry.runs.length > 0);
    if (handed.length === 0) return;
    this.entries = [...this.entries, ...handed].sort((a, b) => b.meeting.startedAt - a.meeting.startedAt);
  }
}

export const agentRuns = new AgentRunsStore();
