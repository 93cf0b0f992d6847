import { render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { AgentRunView, Receipt } from '../../src/bridge/types/handoffs';
import Handoffs from '../../src/pages/meeting/sections/Handoffs.svelte';
import { NO_AGENT } from '../../src/stores/handoffs.svelte';
import { detailOf, JOB_ID, MEETING_ID, receipt, run } from './brief_fixtures';
import { FakeBridge, settle } from './fake_bridge';
import { meeting } from './meetings_fixtures';

let bridge: FakeBridge;
let runs: AgentRunView[];
let latest: Receipt | null;

beforeEach(() => {
  runs = [];
  latest = null;
  bridge = new FakeBridge({ list_agent_runs: () => runs, get_receipt: () => latest });
});

afterEach(() => bridge.uninstall());

async function show() {
  const user = userEvent.setup();
  render(Handoffs, { props: { meetingId: MEETING_ID, detail: detailOf() } });
  await settle();
  return user;
}

const section = () => screen.getByRole('region', { name: 'Hand-offs' });

describe('the meeting’s hand-offs', () => {
  it('lists the runs with their state in words, what they cost and printed', async () => {
    latest = receipt({ state: 'failed' });
    runs = [
      run(1, { status: 'timed_out', exitCode: null, costUsd: null, logTail: 'still thinking' }),
      run(2, { status: 'expired', endedAt: null }),
      run(3, { status: 'something_new', exitCode: 2 }),
    ];
    await show();
    const items = within(section()).getAllByRole('listitem');
    expect(items).toHaveLength(3);
    expect(items[0]).toHaveTextContent('Timed out');
    expect(within(items[0]!).getByText('still thinking').tagName).toBe('PRE');
    expect(items[1]).toHaveTextContent('Taken over');
    expect(items[1]).not.toHaveTextContent('took');
    expect(items[2]).toHaveTextContent('something_new');
    expect(items[2]).toHaveTextContent('exit code 2');
    expect(items[2]).toHaveTextContent('took 2 min');
    expect(items[2]).toHaveTextContent('$0.12');
    expect(within(section()).getByText('Failed')).toBeInTheDocument();
  });

  it('tries a failed hand-off again, and shows the refusal when it may not', async () => {
    latest = receipt({ state: 'failed' });
    bridge.on('retry_handoff', () => {
      latest = receipt({ state: 'ready' });
      return { jobId: JOB_ID, state: 'ready', agentName: 'Claude Code' };
    });
    const user = await show();
    await user.click(within(section()).getByRole('button', { name: 'Try again' }));
    await settle();
    expect(bridge.callsOf('retry_handoff')).toEqual([{ jobId: JOB_ID }]);
    expect(within(section()).getByText('Queued')).toBeInTheDocument();
    expect(within(section()).queryByRole('button', { name: 'Try again' })).toBeNull();

    latest = receipt({ state: 'failed' });
    bridge.refuse('retry_handoff', 'Only a hand-off that failed can be tried again.');
    bridge.emit('meeting://updated', { id: MEETING_ID });
    await settle();
    await user.click(within(section()).getByRole('button', { name: 'Try again' }));
    await settle();
    expect(within(section()).getByRole('alert')).toHaveTextContent('Only a hand-off that failed can be tried again.');
  });

  it('sends a meeting now, and says so when no agent takes it', async () => {
    bridge.on('send_now', null);
    const user = await show();
    expect(section()).toHaveTextContent('This meeting has not been handed to an agent.');
    await user.click(within(section()).getByRole('button', { name: 'Send now' }));
    await settle();
    expect(bridge.callsOf('send_now')).toEqual([{ meetingId: MEETING_ID }]);
    expect(within(section()).getByRole('status')).toHaveTextContent(NO_AGENT);

    bridge.refuse('send_now', 'This meeting is not transcribed yet, so it cannot be sent.');
    await user.click(within(section()).getByRole('button', { name: 'Send now' }));
    await settle();
    expect(within(section()).getByRole('alert')).toHaveTextContent('This meeting is not transcribed yet, so it cannot be sent.');
  });

  // Send now hands over a transcript: the back end refuses it on any other
  // meeting, so it is not offered there.
  it.each([
    ['still recording', { status: 'recording' }],
    ['being transcribed', { status: 'processing' }],
    ['waiting for room on the disk', { status: 'processing', waitsForRoom: true }],
    ['failed', { status: 'failed' }],
  ] as const)('offers no Send now on a meeting %s', async (_case, state) => {
    render(Handoffs, { props: { meetingId: MEETING_ID, detail: detailOf({ meeting: meeting(1, { id: MEETING_ID, ...state }) }) } });
    await settle();
    expect(section()).toHaveTextContent('This meeting has not been handed to an agent.');
    expect(within(section()).queryByRole('button', { name: 'Send now' })).toBeNull();
  });

  it('says an imported meeting is not handed to an agent, with nothing to send or read', async () => {
    latest = receipt({ agentName: null, imported: true, counts: receipt().counts, actions: [] });
    await show();
    expect(section()).toHaveTextContent('This meeting was imported, so it is not handed to an agent.');
    expect(section()).not.toHaveTextContent('An agent');
    expect(section()).not.toHaveTextContent('Done');
    expect(within(section()).queryByRole('button')).toBeNull();
  });

  it('names the agent of a receipt that names none in the sentence’s own case', async () => {
    latest = receipt({ agentName: '  ' });
    const user = await show();
    await user.click(within(section()).getByRole('button', { name: 'Receipt' }));
    await screen.findByRole('dialog', { name: 'What the agent did' });
    await user.keyboard('{Escape}');
  });

  it('opens the receipt with what the agent did, as text, and closes it with Escape', async () => {
    latest = receipt();
    const user = await show();
    await user.click(within(section()).getByRole('button', { name: 'Receipt' }));
    const dialog = await screen.findByRole('dialog', { name: 'What Claude Code did' });
    expect(dialog).toHaveTextContent('Hand-off · Done');
    expect(dialog).toHaveTextContent('2 tasks and 1 calendar hold');
    expect(within(dialog).getByText('jira:FIN-12')).toBeInTheDocument();
    expect(dialog).toHaveTextContent('<b>Review</b> on Friday');
    expect(dialog.querySelector('b')).toBeNull();
    await user.keyboard('{Escape}');
    await settle();
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
