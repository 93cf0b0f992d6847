import { render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { FollowUpView } from '../../src/bridge/types/follow_ups';
import FollowUpsPage from '../../src/pages/follow_ups/FollowUpsPage.svelte';
import { followUps } from '../../src/stores/follow_ups.svelte';
import { FakeBridge, settle } from './fake_bridge';

const MEETING = '01JC0000000000000000000001';

function item(n: number, fields: Partial<FollowUpView> = {}): FollowUpView {
  return {
    id: `01JF${String(n).padStart(22, '0')}`,
    meetingId: MEETING,
    meetingTitle: 'Budget review',
    meetingStartedAt: 0,
    text: `Follow-up ${n}`,
    ownerName: null,
    dueAt: null,
    dueAllDay: false,
    sourceMs: null,
    state: 'open',
    externalRef: null,
    createdBy: 'agent',
    ...fields,
  };
}

let bridge: FakeBridge;
let list: FollowUpView[];

beforeEach(() => {
  list = [item(1, { sourceMs: 61_000, ownerName: 'Bert' }), item(2), item(3, { state: 'done' })];
  bridge = new FakeBridge({
    list_follow_ups: () => list,
    set_follow_up_state: ({ id, state }: Record<string, unknown>) => ({ ...list.find((i) => i.id === id)!, state }),
  });
});

afterEach(() => {
  followUps.stop();
  bridge.uninstall();
});

describe('the follow-ups page', () => {
  it('shows open ones, then those closed this week, each opening its meeting at its moment', async () => {
    render(FollowUpsPage, { props: { params: [] } });
    await settle();
    const open = screen.getByRole('list', { name: 'Open' });
    expect(within(open).getAllByRole('listitem').map((li) => li.querySelector('.text')?.textContent)).toEqual([
      'Follow-up 1',
      'Follow-up 2',
    ]);
    expect(within(open).getByRole('link', { name: /Budget review\s+at 1:01/ })).toHaveAttribute(
      'href',
      `#/meetings/${MEETING}?at=61000`,
    );
    expect(within(open).getAllByRole('link')[1]).toHaveAttribute('href', `#/meetings/${MEETING}`);
    const closed = screen.getByRole('list', { name: 'Closed this week' });
    expect(within(closed).getByRole('button', { name: 'Reopen' })).toBeInTheDocument();
  });

  it('moves a follow-up marked done to the closed ones, and shows a refusal beside it', async () => {
    const user = userEvent.setup();
    render(FollowUpsPage, { props: { params: [] } });
    await settle();
    const first = screen.getByRole('group', { name: 'State of “Follow-up 1”' });
    await user.click(within(first).getByRole('button', { name: 'Done' }));
    expect(bridge.callsOf('set_follow_up_state')).toEqual([{ id: item(1).id, state: 'done' }]);
    expect(within(screen.getByRole('list', { name: 'Closed this week' })).getByText('Follow-up 1')).toBeInTheDocument();

    bridge.refuse('set_follow_up_state', 'That follow-up no longer exists.');
    const second = screen.getByRole('group', { name: 'State of “Follow-up 2”' });
    await user.click(within(second).getByRole('button', { name: 'Drop' }));
    expect(screen.getByRole('alert')).toHaveTextContent('That follow-up no longer exists.');
  });

  it('reads the list again when a meeting changes', async () => {
    render(FollowUpsPage, { props: { params: [] } });
    await settle();
    list = [item(7)];
    bridge.emit('meeting://updated', { id: MEETING });
    await settle();
    expect(screen.getByText('Follow-up 7')).toBeInTheDocument();
    expect(screen.queryByText('Follow-up 1')).not.toBeInTheDocument();
  });

  // Tasks and follow-ups are one list: a task added on the Tasks page is
  // here too, said so, and named as coming from no meeting.
  it('says it holds the tasks added on Tasks, and which came from no meeting', async () => {
    list = [item(1), item(2, { meetingId: null, meetingTitle: null, meetingStartedAt: null, text: 'Typed on Tasks' })];
    render(FollowUpsPage, { props: { params: [] } });
    await settle();
    expect(screen.getByText(/tasks added on the Tasks page/)).toBeInTheDocument();
    const typed = screen.getByText('Typed on Tasks').closest('li')!;
    expect(typed).toHaveTextContent('Not from a meeting');
    expect(within(typed).queryByRole('link')).toBeNull();
  });
});
