import { render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import QuestionsPage from '../../src/pages/questions/QuestionsPage.svelte';
import { PlayerStore } from '../../src/stores/player.svelte';
import { QuestionQueue } from '../../src/stores/question_queue.svelte';
import { QuestionsStore } from '../../src/stores/questions.svelte';
import type { QuestionView } from '../../src/bridge/types/speakers';
import { FakeBridge, settle } from './fake_bridge';
import { detailOf, MEETING_ID, PEOPLE, QUESTION_ID, questionOf } from './speakers_fixtures';
import { fakePlayer } from './meeting_fixtures';

const OTHER_MEETING = '01JC0000000000000000000002';
const SECOND = '01JQ0000000000000000000002';
const THIRD = '01JQ0000000000000000000003';

describe('the queue of naming questions', () => {
  let bridge: FakeBridge;
  let open: QuestionView[];
  let queue: QuestionQueue;

  beforeEach(async () => {
    open = [
      questionOf(),
      questionOf({ id: SECOND, meetingId: OTHER_MEETING, meetingTitle: 'Budget', speakerLabel: 'Speaker 1', guess: null }),
      questionOf({ id: THIRD, speakerLabel: 'Speaker 3' }),
    ];
    bridge = new FakeBridge({
      list_questions: () => open,
      answer_question: (args: Record<string, unknown>) => {
        open = open.filter((question) => question.id !== args.id);
        return { kind: 'skipped' };
      },
      get_meeting: (args: Record<string, unknown>) => detailOf({ mixPath: `/data/meetings/${String(args.id)}.flac` }),
      list_people: PEOPLE,
    });
    queue = new QuestionQueue(new QuestionsStore());
    queue.start();
    await queue.store.idle();
  });

  afterEach(() => {
    queue.stop();
    bridge.uninstall();
  });

  it('brings up the first question, then the one picked, and after an answer the first still open', async () => {
    expect(queue.current?.id).toBe(QUESTION_ID);
    expect(queue.waiting.map((question) => question.id)).toEqual([SECOND, THIRD]);

    queue.bringUp(THIRD);
    expect(queue.current?.id).toBe(THIRD);
    expect(queue.waiting.map((question) => question.id)).toEqual([QUESTION_ID, SECOND]);

    await queue.store.answer(THIRD, 'skip');
    expect(queue.current?.id).toBe(QUESTION_ID);
    // The list read again after an update agrees.
    bridge.emit('meeting://updated', { id: MEETING_ID });
    await settle();
    await queue.store.idle();
    expect(queue.all.map((question) => question.id)).toEqual([QUESTION_ID, SECOND]);
  });

  it('reads a meeting once for its clips, and again after a failed read', async () => {
    bridge.refuse('get_meeting', 'That meeting no longer exists.');
    await queue.prepare(OTHER_MEETING);
    expect(queue.meeting(OTHER_MEETING)).toBeNull();
    expect(queue.meetingError(OTHER_MEETING)).toBe('That meeting no longer exists.');

    bridge.on('get_meeting', () => detailOf());
    await Promise.all([queue.prepare(OTHER_MEETING), queue.prepare(OTHER_MEETING)]);
    expect(bridge.callsOf('get_meeting')).toHaveLength(2);
    expect(queue.meeting(OTHER_MEETING)?.mixPath).toBe('/data/meetings/2026/mix.flac');
    expect(queue.meetingError(OTHER_MEETING)).toBeNull();
  });

  // A recording the program is still getting ready: its meeting is read
  // again once announced, and only that meeting's announcement counts.
  it('reads a meeting whose recording is not ready again once it is announced', async () => {
    let ready = false;
    bridge.on('get_meeting', () => detailOf({ recordingReady: ready }));
    await queue.prepare(OTHER_MEETING);
    expect(queue.meeting(OTHER_MEETING)?.recordingReady).toBe(false);

    bridge.emit('meeting://updated', { id: MEETING_ID });
    await settle();
    expect(bridge.callsOf('get_meeting')).toHaveLength(1);
    ready = true;
    bridge.emit('meeting://updated', { id: OTHER_MEETING });
    await settle();
    expect(bridge.callsOf('get_meeting')).toHaveLength(2);
    expect(queue.meeting(OTHER_MEETING)?.recordingReady).toBe(true);
    bridge.emit('meeting://updated', { id: OTHER_MEETING });
    await settle();
    expect(bridge.callsOf('get_meeting')).toHaveLength(2);
  });

  it('on the page: plays a clip from its meeting’s recording, answers, and brings up the next with the focus', async () => {
    const fake = fakePlayer();
    const player = new PlayerStore(fake.options);
    const user = userEvent.setup();
    const { unmount } = render(QuestionsPage, { props: { params: [], queue, player } });
    await settle();
    expect(screen.getByRole('status')).toHaveTextContent('3 questions left');
    // The recording is read, and its output warmed up near its end, before
    // any clip's Play; the position waits at the first clip.
    expect(player.path).toBe(`/data/meetings/${MEETING_ID}.flac`);
    fake.media.loadedWith(120);
    expect(fake.media.muted).toBe(true);
    expect(fake.media.currentTime).toBe(115);
    expect(player.positionMs).toBe(40_000);
    const waiting = screen.getByRole('list', { name: 'Also waiting' });
    expect(within(waiting).getAllByRole('button').map((button) => button.textContent)).toEqual([
      expect.stringContaining('Speaker 1'),
      expect.stringContaining('Speaker 3'),
    ]);

    await user.click(screen.getByRole('button', { name: /^Play .*0:40/ }));
    await settle();
    expect(player.path).toBe(`/data/meetings/${MEETING_ID}.flac`);

    await user.click(screen.getByRole('button', { name: 'Skip' }));
    await settle();
    expect(bridge.callsOf('answer_question')).toEqual([{ id: QUESTION_ID, answer: 'skip' }]);
    expect(screen.getByRole('heading', { name: 'Who is Speaker 1?' })).toBeInTheDocument();
    expect(screen.getByRole('heading', { name: 'Who is Speaker 1?' }).closest('.current')).toHaveFocus();
    expect(screen.getByRole('link', { name: 'Open Budget' })).toHaveAttribute('href', `#/meetings/${OTHER_MEETING}`);

    await user.click(within(waiting).getByRole('button', { name: /Speaker 3/ }));
    expect(screen.getByRole('heading', { name: 'Who is Speaker 3?' })).toBeInTheDocument();
    // Leaving the page leaves no element holding the output.
    unmount();
    expect(player.path).toBeNull();
    expect(fake.made.every((media) => media.src === '')).toBe(true);
  });

  it('on the page: gives the player the length a recording cut short plays, not its header’s', async () => {
    bridge.on('get_meeting', (args: Record<string, unknown>) =>
      detailOf({ mixPath: `/data/meetings/${String(args.id)}.flac`, playableMs: 90_000 }),
    );
    const fake = fakePlayer();
    const player = new PlayerStore(fake.options);
    render(QuestionsPage, { props: { params: [], queue, player } });
    await settle();
    fake.media.loadedWith(120);
    expect(player.durationMs).toBe(90_000);
  });

  it('on the page: brings up the next question at once after Not a person, with the Undo that asks it again above', async () => {
    const user = userEvent.setup();
    render(QuestionsPage, { props: { params: [], queue } });
    await settle();
    await user.click(screen.getByRole('button', { name: 'Not a person' }));
    await settle();
    const note = () => screen.queryAllByRole('status').find((shown) => shown.textContent?.includes('not a person'));
    expect(note()).toHaveTextContent('Speaker 2 is marked as not a person.');
    expect(screen.getByRole('heading', { name: 'Who is Speaker 1?' })).toBeInTheDocument();
    expect(screen.getByText('2 questions left')).toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: 'Undo' }));
    expect(screen.getByText('3 questions left')).toBeInTheDocument();
    expect(note()).toBeUndefined();
    await settle();
    expect(bridge.callsOf('answer_question')).toEqual([]);
  });

  it('on the page: gives the focus to the word that nothing is left once the last question is answered', async () => {
    open = [questionOf()];
    await queue.store.reload();
    const user = userEvent.setup();
    // In the window's part for pages, where the page's heading is at hand too.
    const main = document.body.appendChild(document.createElement('main'));
    render(QuestionsPage, { props: { params: [], queue }, target: main });
    await settle();
    await user.click(screen.getByRole('button', { name: 'Skip' }));
    await settle();
    expect(screen.getByText('Nothing needs you').closest('.done')).toHaveFocus();
    main.remove();
  });

  it('says when nothing needs the person', async () => {
    open = [];
    await queue.store.reload();
    render(QuestionsPage, { props: { params: [], queue } });
    expect(screen.getByText('Nothing needs you')).toBeInTheDocument();
  });
});
