import { render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { AgentRunView, Receipt } from '../../src/bridge/types/handoffs';
import type { MeetingSummary } from '../../src/bridge/types/meetings';
import HandoffsPage from '../../src/pages/handoffs/HandoffsPage.svelte';
import { AgentRunsStore, MEETINGS_PER_PAGE, agentRuns } from '../../src/stores/agent_runs.svelte';
import { FakeBridge, settle } from './fake_bridge';

const DAY = 86_400_000;
const NEWEST = 1_797_000_000_000;

function meeting(n: number): MeetingSummary {
  return {
    id: `01JC${String(n).padStart(22, '0')}`,
    title: `Meeting ${n}`,
    summary: null,
    startedAt: NEWEST - n * DAY,
    durationMs: 60_000,
    endedAt: null,
    source: 'zoom',
    collectionId: null,
    status: 'ready',
    error: null,
    audioToTranscribe: false,
    waitsForRoom: false,
    roomNeeded: null,
    beingDeleted: false,
    speakers: [],
    turns: [],
  };
}

function receipt(n: number, state: string): Receipt {
  return {
    jobId: `01JH${String(n).padStart(22, '0')}`,
    kind: 'handoff',
    state,
    agentName: 'Writer',
    at: NEWEST,
    imported: false,
    counts: { todo: 0, calendar_hold: 0, link: 0, brain_note: 0, other: 0 },
    actions: [],
  };
}

function run(n: number, status: string): AgentRunView {
  return {
    id: `01JR${String(n).padStart(22, '0')}`,
    jobId: receipt(n, 'done').jobId,
    device: 'laptop',
    agentName: 'Writer',
    engine: 'claude_cli',
    startedAt: NEWEST,
    endedAt: NEWEST + 60_000,
    status,
    exitCode: status === 'ok' ? 0 : 1,
    costUsd: null,
    logTail: null,
  };
}

// A library of 120 meetings where only the given ones were handed off.
let library: MeetingSummary[];
let receipts: Map<string, Receipt>;
let runs: Map<string, AgentRunView[]>;
let bridge: FakeBridge;

function handOff(n: number, state: string, runStatus?: string): void {
  receipts.set(meeting(n).id, receipt(n, state));
  if (runStatus) runs.set(meeting(n).id, [run(n, runStatus)]);
}

beforeEach(() => {
  library = Array.from({ length: 120 }, (_, i) => meeting(i + 1));
  receipts = new Map();
  runs = new Map();
  bridge = new FakeBridge({
    list_meetings: ({ query }: Record<string, unknown>) => {
      const { until, limit } = query as { until?: number; limit: number };
      return library.filter((m) => until === undefined || m.startedAt < until).slice(0, limit);
    },
    get_receipt: ({ meetingId }: Record<string, unknown>) => receipts.get(meetingId as string) ?? null,
    list_agent_runs: ({ meetingId }: Record<string, unknown>) => runs.get(meetingId as string) ?? [],
    retry_handoff: ({ jobId }: Record<string, unknown>) => {
      const n = [...receipts.values()].findIndex((r) => r.jobId === jobId);
      const [id, found] = [...receipts.entries()][n]!;
      receipts.set(id, { ...found, state: 'ready' });
      return { jobId, state: 'ready', agentName: 'Writer' };
    },
  });
});

afterEach(() => {
  agentRuns.stop();
  bridge.uninstall();
});

describe('the hand-offs across meetings', () => {
  it('walks back through the meetings until it finds hand-offs, and further when asked', async () => {
    handOff(70, 'done', 'ok');
    handOff(110, 'failed', 'failed');
    const store = new AgentRunsStore();
    store.start();
    await settle();
    await until(() => !store.loading);
    // The first page held none, so the second was read too, and it stopped there.
    expect(bridge.callsOf('list_meetings')).toEqual([
      { query: { limit: MEETINGS_PER_PAGE } },
      { query: { limit: MEETINGS_PER_PAGE, until: meeting(50).startedAt } },
    ]);
    expect(store.entries.map((e) => e.meeting.title)).toEqual(['Meeting 70']);
    expect(store.scanned).toBe(100);

    await store.lookFurther();
    expect(store.entries.map((e) => e.meeting.title)).toEqual(['Meeting 70', 'Meeting 110']);
    await store.lookFurther();
    expect(store.exhausted).toBe(true);
    store.stop();
  });

  it("reads only the meeting an update names, and moves a failed job on with Try again", async () => {
    handOff(1, 'failed', 'failed');
    handOff(2, 'done', 'ok');
    render(HandoffsPage, { props: { params: [] } });
    await settle();
    const [failed, done] = screen.getAllByRole('article');
    expect(failed).toHaveTextContent('Meeting 1');
    expect(failed).toHaveTextContent('Failed');
    expect(within(done!).queryByRole('button', { name: /Try again/ })).toBeNull();

    const readsBefore = bridge.callsOf('get_receipt').length;
    handOff(2, 'done', 'ok');
    runs.set(meeting(2).id, [run(2, 'ok'), run(3, 'ok')]);
    bridge.emit('meeting://updated', { id: meeting(2).id });
    await settle();
    expect(bridge.callsOf('get_receipt').slice(readsBefore)).toEqual([{ meetingId: meeting(2).id }]);
    expect(screen.getAllByRole('article')[1]).toHaveTextContent('2 runs');

    await userEvent.click(within(failed!).getByRole('button', { name: 'Try again: Meeting 1' }));
    await settle();
    expect(bridge.callsOf('retry_handoff')).toEqual([{ jobId: receipt(1, 'failed').jobId }]);
    expect(screen.getAllByRole('article')[0]).toHaveTextContent('Queued');
  });

  it('leaves out the meetings an import brought in, whose finished row went to no agent', async () => {
    handOff(1, 'done', 'ok');
    for (const n of [2, 3]) receipts.set(meeting(n).id, { ...receipt(n, 'done'), agentName: null, imported: true });
    render(HandoffsPage, { props: { params: [] } });
    await settle();
    await until(() => !agentRuns.loading);
    expect(screen.getAllByRole('article').map((a) => a.querySelector('h2')?.textContent)).toEqual(['Meeting 1']);
    expect(screen.queryByText('An agent')).toBeNull();
  });

  it('shows only failed hand-offs when asked, and says so when there are none', async () => {
    handOff(1, 'done', 'ok');
    handOff(2, 'failed', 'failed');
    render(HandoffsPage, { props: { params: [] } });
    await settle();
    await userEvent.selectOptions(screen.getByLabelText('Show'), 'Failed');
    expect(screen.getAllByRole('article').map((a) => a.querySelector('h2')?.textContent)).toEqual(['Meeting 2']);
    await userEvent.selectOptions(screen.getByLabelText('Show'), 'Waiting or running');
    expect(screen.getByText('None of these hand-offs is waiting or running.')).toBeInTheDocument();
  });
});

async function until(check: () => boolean): Promise<void> {
  for (let i = 0; i < 50 && !check(); i++) await settle();
}
