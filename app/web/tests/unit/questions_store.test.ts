import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installEventReceiver } from '../../src/bridge/events';
import { NOT_A_PERSON_UNDO_MS, QuestionsStore } from '../../src/stores/questions.svelte';
import { FakeBridge, settle } from './fake_bridge';
import { BERT, MEETING_ID, QUESTION_ID, questionOf } from './speakers_fixtures';

const OTHER_MEETING = '01JC0000000000000000000002';
const OTHER_QUESTION = '01JQ0000000000000000000002';

describe('the naming questions store', () => {
  let bridge: FakeBridge;
  let store: QuestionsStore;
  let open: ReturnType<typeof questionOf>[] = [];

  beforeEach(async () => {
    open = [questionOf(), questionOf({ id: OTHER_QUESTION, meetingId: OTHER_MEETING, speakerKey: 'mix:0' })];
    bridge = new FakeBridge({ list_questions: () => open });
    store = new QuestionsStore();
    store.start();
    await store.idle();
  });

  afterEach(() => {
    store.stop();
    bridge.uninstall();
  });

  it('lists the library’s questions and gives a meeting its own, whatever the case of its id', () => {
    expect(store.all.map((question) => question.id)).toEqual([QUESTION_ID, OTHER_QUESTION]);
    expect(store.forMeeting(MEETING_ID.toLowerCase()).map((question) => question.id)).toEqual([QUESTION_ID]);
  });

  it('sends a not-a-person answer only once its time to be taken back is up, and never one taken back', async () => {
    bridge.on('answer_question', { kind: 'notAPerson' });
    vi.useFakeTimers();
    try {
      store.notAPerson(QUESTION_ID);
      store.notAPerson(OTHER_QUESTION);
      store.undoNotAPerson(OTHER_QUESTION);
      expect([store.rejecting(QUESTION_ID), store.rejecting(OTHER_QUESTION)]).toEqual([true, false]);
      await vi.advanceTimersByTimeAsync(NOT_A_PERSON_UNDO_MS - 1);
      expect(bridge.callsOf('answer_question')).toEqual([]);
      await vi.advanceTimersByTimeAsync(NOT_A_PERSON_UNDO_MS);
    } finally {
      vi.useRealTimers();
    }
    await settle();
    expect(bridge.callsOf('answer_question')).toEqual([{ id: QUESTION_ID, answer: 'notAPerson' }]);
    expect(store.all.map((question) => question.id)).toEqual([OTHER_QUESTION]);
    expect(store.rejecting(QUESTION_ID)).toBe(false);
  });

  it('sends a waiting not-a-person answer when the last view of the questions goes', async () => {
    bridge.on('answer_question', { kind: 'notAPerson' });
    store.notAPerson(QUESTION_ID);
    store.start();
    store.stop();
    expect(bridge.callsOf('answer_question')).toEqual([]);
    store.stop();
    await settle();
    expect(bridge.callsOf('answer_question')).toEqual([{ id: QUESTION_ID, answer: 'notAPerson' }]);
    store.start();
  });

  it('sends every not-a-person still held, and no answer taken back, when the program quits', async () => {
    installEventReceiver();
    const quit = () => (window as unknown as { __corvane: { beforeQuit(): Promise<void> } }).__corvane.beforeQuit();
    let answered: () => void = () => undefined;
    bridge.on('answer_question', () => new Promise((done) => (answered = () => done({ kind: 'notAPerson' }))));
    store.notAPerson(QUESTION_ID);
    store.notAPerson(OTHER_QUESTION);
    store.undoNotAPerson(OTHER_QUESTION);
    let settled = false;
    const quitting = quit().then(() => (settled = true));
    await settle();
    expect(bridge.callsOf('answer_question')).toEqual([{ id: QUESTION_ID, answer: 'notAPerson' }]);
    // The program waits for the back end's answer before it stops.
    expect(settled).toBe(false);
    answered();
    await quitting;
    expect(store.rejecting(QUESTION_ID)).toBe(false);

    // Nothing is held any more: a later quit sends nothing.
    await quit();
    expect(bridge.callsOf('answer_question')).toHaveLength(1);
  });

  it('reads the list again once per burst of meeting updates', async () => {
    bridge.calls.length = 0;
    open = [open[1]!];
    for (const id of [MEETING_ID, OTHER_MEETING, MEETING_ID]) bridge.emit('meeting://updated', { id });
    await settle();
    await store.idle();
    expect(bridge.callsOf('list_questions')).toHaveLength(1);
    expect(store.forMeeting(MEETING_ID)).toEqual([]);
  });

  it('takes an answered question off the list at once, and keeps a refusal on its question', async () => {
    bridge.refuse('answer_question', 'That question has already been answered.');
    await store.answer(QUESTION_ID, 'acceptGuess');
    expect(store.errorOf(QUESTION_ID)).toBe('That question has already been answered.');
    expect(store.all).toHaveLength(2);

    bridge.on('answer_question', { kind: 'skipped' });
    await store.answer(QUESTION_ID, 'skip');
    expect(bridge.callsOf('answer_question').at(-1)).toEqual({ id: QUESTION_ID, answer: 'skip' });
    expect(store.errorOf(QUESTION_ID)).toBeNull();
    expect(store.all.map((question) => question.id)).toEqual([OTHER_QUESTION]);
  });

  it('has the sidebar read its count again after an answer that changes no meeting', async () => {
    bridge.on('sidebar_counts', { needsYou: 1, people: 0, followUps: 0, calendarToday: null });
    bridge.on('answer_question', { kind: 'skipped' });
    await store.answer(QUESTION_ID, 'skip');
    await settle();
    expect(bridge.callsOf('sidebar_counts')).toHaveLength(1);
  });

  it('holds a naming the voice does not match, and names anyway with force', async () => {
    bridge.on('answer_question', (args: Record<string, unknown>) =>
      args.force
        ? { kind: 'named', personId: BERT, meetingIds: [MEETING_ID], enrolled: true }
        : { kind: 'probableWrongName', bestSimilarity: 0.2 },
    );
    await store.answer(QUESTION_ID, { person: BERT });
    expect(store.heldNaming(QUESTION_ID)).toEqual({ answer: { person: BERT }, similarity: 0.2 });
    expect(store.all).toHaveLength(2);
    await store.answerAnyway(QUESTION_ID);
    expect(bridge.callsOf('answer_question').at(-1)).toEqual({ id: QUESTION_ID, answer: { person: BERT }, force: true });
    expect(store.heldNaming(QUESTION_ID)).toBeNull();
    expect(store.forMeeting(MEETING_ID)).toEqual([]);
  });

  it('keeps the questions shown when a read fails, with its sentence', async () => {
    bridge.refuse('list_questions', 'The people database could not be read or written.');
    await store.reload();
    expect(store.error).toBe('The people database could not be read or written.');
    expect(store.all).toHaveLength(2);
  });
});
