import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { MeetingBriefView } from '../../src/bridge/types/brief';
import { BriefStore } from '../../src/stores/brief.svelte';
import { briefView, MEETING_ID, OTHER_ID, TEMPLATES, WRITTEN_AT } from './brief_fixtures';
import { FakeBridge, settle } from './fake_bridge';

const NO_AI = 'Set up AI in Settings to regenerate summaries.';

let bridge: FakeBridge;
let store: BriefStore;
let stored: MeetingBriefView | null;

beforeEach(() => {
  stored = briefView();
  bridge = new FakeBridge({ get_meeting_brief: () => stored, list_templates: TEMPLATES });
  store = new BriefStore();
});

afterEach(() => {
  store.close();
  bridge.uninstall();
});

async function opened(id = MEETING_ID): Promise<void> {
  store.open(id);
  await settle();
}

describe('the meeting’s brief', () => {
  it('reads the brief and the templates, and names the template it was written with', async () => {
    await opened();
    expect(bridge.callsOf('get_meeting_brief')).toEqual([{ meetingId: MEETING_ID }]);
    expect(store.view?.brief?.decisions[0]?.text).toBe('Freeze hiring until October');
    expect(store.templateName).toBe('Standup');
    expect(store.working).toBe(false);
  });

  it('reads again once per burst of updates of its own meeting, in any case of its id', async () => {
    await opened();
    bridge.emit('meeting://updated', { id: OTHER_ID });
    bridge.emit('meeting://updated', { id: MEETING_ID.toLowerCase() });
    bridge.emit('meeting://updated', { id: MEETING_ID });
    await store.idle();
    await settle();
    expect(bridge.callsOf('get_meeting_brief')).toHaveLength(2);
  });

  it('drops an answer that comes after the page moved to another meeting', async () => {
    let answer: (view: MeetingBriefView) => void = () => {};
    bridge.on('get_meeting_brief', (args: Record<string, unknown>) =>
      args.meetingId === MEETING_ID ? new Promise((resolve) => (answer = resolve)) : briefView({ meetingId: OTHER_ID, brief: null }),
    );
    store.open(MEETING_ID);
    await settle();
    store.open(OTHER_ID);
    await settle();
    answer(briefView());
    await settle();
    expect(store.view?.meetingId).toBe(OTHER_ID);
    expect(store.view?.brief).toBeNull();
  });

  it('keeps the brief shown and says why when it cannot be read again', async () => {
    await opened();
    bridge.refuse('get_meeting_brief', 'The meeting database could not be read or written.');
    await store.refresh();
    expect(store.loadError).toBe('The meeting database could not be read or written.');
    expect(store.view?.brief).not.toBeNull();
  });
});

describe('regenerating the summary', () => {
  it('shows a refusal’s sentence and starts nothing', async () => {
    bridge.on('regenerate_summary', { queued: false, message: NO_AI });
    await opened();
    await store.regenerate('automatic');
    expect(bridge.callsOf('regenerate_summary')).toEqual([{ meetingId: MEETING_ID, templateId: 'automatic' }]);
    expect(store.outcome).toEqual({ queued: false, message: NO_AI });
    expect(store.working).toBe(false);
  });

  it('works from the filing through the job’s moves until the new brief is in', async () => {
    bridge.on('regenerate_summary', () => {
      stored = briefView({ job: { state: 'pending', message: null, updatedAt: Date.now() } });
      return { queued: true, message: 'Regenerating the summary.' };
    });
    await opened();
    await store.regenerate('board-notes');
    expect(store.working).toBe(true);
    expect(store.job?.state).toBe('pending');

    stored = briefView({ job: { state: 'running', message: null, updatedAt: Date.now() } });
    bridge.emit('meeting://updated', { id: MEETING_ID });
    await store.idle();
    expect(store.job?.state).toBe('running');

    stored = briefView({ template: 'board-notes', updatedAt: Date.now() + 1, job: null });
    bridge.emit('meeting://updated', { id: MEETING_ID });
    await store.idle();
    expect(store.working).toBe(false);
    expect(store.outcome).toBeNull();
    expect(store.templateName).toBe('Board notes');
  });

  it('counts a filed job it cannot see yet as work in progress, until the brief is newer', async () => {
    // The job is not shown while its time is not after the brief's.
    stored = briefView({ updatedAt: Date.now() - 60_000 });
    bridge.on('regenerate_summary', { queued: true, message: 'Regenerating the summary.' });
    await opened();
    await store.regenerate('automatic');
    expect(store.working).toBe(true);
    stored = briefView({ updatedAt: Date.now() + 1 });
    bridge.emit('meeting://updated', { id: MEETING_ID });
    await store.idle();
    expect(store.working).toBe(false);
  });

  it('ends with the failed job and its last output', async () => {
    bridge.on('regenerate_summary', () => {
      stored = briefView({ job: { state: 'failed', message: 'The API answered 401.', updatedAt: WRITTEN_AT + 5 } });
      return { queued: true, message: 'Regenerating the summary.' };
    });
    await opened();
    await store.regenerate('automatic');
    expect(store.working).toBe(false);
    expect(store.job).toEqual({ state: 'failed', message: 'The API answered 401.', updatedAt: WRITTEN_AT + 5 });
  });

  it('keeps an error’s sentence for the control', async () => {
    bridge.refuse('regenerate_summary', 'That meeting no longer exists.');
    await opened();
    await store.regenerate('automatic');
    expect(store.regenerateError).toBe('That meeting no longer exists.');
    expect(store.asking).toBe(false);
  });
});
