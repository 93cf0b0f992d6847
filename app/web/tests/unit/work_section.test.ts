import { render, screen, within } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { TaskView } from '../../src/bridge/types/brief';
import Work from '../../src/pages/meeting/sections/Work.svelte';
import { date } from '../../src/lib/format';
import { detailOf, MEETING_ID, OTHER_ID, task, WRITTEN_AT } from './brief_fixtures';
import { FakeBridge, settle } from './fake_bridge';

let bridge: FakeBridge;
let tasks: TaskView[];

beforeEach(() => {
  tasks = [];
  bridge = new FakeBridge({ list_tasks: () => tasks });
});

afterEach(() => bridge.uninstall());

async function show() {
  render(Work, { props: { meetingId: MEETING_ID, detail: detailOf() } });
  await settle();
}

const section = () => screen.getByRole('region', { name: 'Tasks and follow-ups' });

describe('the meeting’s tasks and follow-ups', () => {
  it('lists the person’s own, then what others owe, each with owner, due date, state and moment', async () => {
    tasks = [
      task(1, { text: 'Send the plan', ownerId: 'PERSON-ME', ownerName: 'You', dueAt: WRITTEN_AT, dueAllDay: true, sourceMs: 61_000 }),
      task(2, { text: 'Review the draft', ownerId: 'PERSON-BERT', ownerName: 'Bert', kind: 'waiting', forName: 'You' }),
      task(3, { text: 'Book the room', state: 'done' }),
    ];
    await show();
    expect(bridge.callsOf('list_tasks')).toEqual([{ query: { meetingId: MEETING_ID } }]);
    const [yours, waiting] = within(section()).getAllByRole('list');
    expect(within(section()).getAllByRole('heading', { level: 3 }).map((h) => h.textContent)).toEqual([
      'Yours',
      'Waiting on others',
    ]);
    const send = within(yours!).getByText('Send the plan').closest('li')!;
    expect(send).toHaveTextContent(`You`);
    expect(send).toHaveTextContent(`due ${date(WRITTEN_AT)}`);
    expect(send).toHaveTextContent('Open');
    expect(within(send).getByRole('link', { name: 'Go to 1:01' })).toBeInTheDocument();
    expect(within(yours!).getByText('Book the room').closest('li')).toHaveTextContent('Done');
    expect(within(waiting!).getByText('Review the draft').closest('li')).toHaveTextContent('Bert for You Open');
  });

  // The back end files a task whose owner an imported note named as waiting
  // on that name, with no person behind it.
  it('lists a task whose owner an imported note named with what others owe, under that name', async () => {
    tasks = [
      task(1, { text: 'Send the revised budget', ownerId: null, ownerName: 'Mara Lind', kind: 'waiting' }),
      task(2, { text: 'Book the venue', ownerId: null, ownerName: null }),
    ];
    await show();
    const [yours, waiting] = within(section()).getAllByRole('list');
    expect(within(yours!).getByText('Book the venue')).toBeInTheDocument();
    expect(within(yours!).queryByText('Send the revised budget')).toBeNull();
    expect(within(waiting!).getByText('Send the revised budget').closest('li')).toHaveTextContent('Mara Lind');
  });

  it('says when the meeting gave none, and reads again when the meeting changes', async () => {
    await show();
    expect(section()).toHaveTextContent('No tasks or follow-ups came from this meeting.');
    tasks = [task(1, { text: 'Call the bank' })];
    bridge.emit('meeting://updated', { id: OTHER_ID });
    bridge.emit('meeting://updated', { id: MEETING_ID });
    await settle();
    expect(bridge.callsOf('list_tasks')).toHaveLength(2);
    expect(within(section()).getByText('Call the bank')).toBeInTheDocument();
  });

  it('shows why the list could not be read', async () => {
    bridge.refuse('list_tasks', 'The meeting database could not be read or written.');
    await show();
    expect(within(section()).getByRole('alert')).toHaveTextContent('The meeting database could not be read or written.');
  });
});
