import { render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Clip } from '../../src/bridge/types/speakers';
import Question from '../../src/components/Question.svelte';
import Questions from '../../src/pages/meeting/sections/Questions.svelte';
import { clipPlayer } from '../../src/components/clip_player';
import { QuestionsStore } from '../../src/stores/questions.svelte';
import { FakeBridge, settle } from './fake_bridge';
import { detailOf, MEETING_ID, PEOPLE, QUESTION_ID, questionOf } from './speakers_fixtures';

let bridge: FakeBridge;
let store: QuestionsStore;

beforeEach(async () => {
  bridge = new FakeBridge({
    list_questions: [questionOf(), questionOf({ id: '01JQ0000000000000000000009', meetingId: '01JC0000000000000000000009', speakerLabel: 'Speaker 7' })],
    list_people: PEOPLE,
    answer_question: { kind: 'skipped' },
  });
  store = new QuestionsStore();
  store.start();
  await store.idle();
});

afterEach(() => {
  store.stop();
  bridge.uninstall();
});

async function showQuestion(props: { onplay?: ((clip: Clip) => void) | null; inMeeting?: boolean } = {}) {
  render(Question, { props: { question: store.all[0]!, store, ...props } });
  await settle();
  return userEvent.setup();
}

describe('a naming question', () => {
  it('says which voice it asks about, where it spoke and for how long, and plays its clips', async () => {
    const onplay = vi.fn();
    const user = await showQuestion({ onplay });
    const question = screen.getByRole('article', { name: 'Who is Speaker 2?' });
    expect(within(question).getByText('Weekly planning')).toBeInTheDocument();
    expect(within(question).getByText('Spoke for 30 s')).toBeInTheDocument();
    expect(within(question).getByText('I can take the release notes.')).toBeInTheDocument();
    await user.click(within(question).getByRole('button', { name: 'Play the clip at 0:52' }));
    expect(onplay).toHaveBeenCalledWith({ startMs: 52_000, endMs: 57_000, text: 'I can take the release notes.' });
  });

  it('shows the clips’ words without play buttons where the recording cannot play', async () => {
    await showQuestion({ onplay: null, inMeeting: true });
    expect(screen.getByText('We should ship the beta next week.')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /^Play the clip/ })).toBeNull();
    // On the meeting's own page the meeting is not named again.
    expect(screen.queryByText('Weekly planning')).toBeNull();
  });

  it.each([
    ['It’s Bert Lindqvist', 'acceptGuess'],
    ['Skip', 'skip'],
  ])('answers with %s', async (button, answer) => {
    const user = await showQuestion();
    await user.click(screen.getByRole('button', { name: button }));
    await settle();
    expect(bridge.callsOf('answer_question')).toEqual([{ id: QUESTION_ID, answer }]);
    expect(store.forMeeting(MEETING_ID)).toEqual([]);
  });

  it('holds Not a person back with an Undo in the card’s place, and sends it once the note is put away', async () => {
    const user = await showQuestion();
    await user.click(screen.getByRole('button', { name: 'Not a person' }));
    expect(screen.queryByRole('article')).toBeNull();
    expect(screen.getByRole('status')).toHaveTextContent('Speaker 2 is marked as not a person.');
    await user.click(screen.getByRole('button', { name: 'Undo' }));
    expect(screen.getByRole('article', { name: 'Who is Speaker 2?' })).toBeInTheDocument();
    await settle();
    expect(bridge.callsOf('answer_question')).toEqual([]);

    await user.click(screen.getByRole('button', { name: 'Not a person' }));
    await user.click(screen.getByRole('button', { name: 'Dismiss' }));
    await settle();
    expect(bridge.callsOf('answer_question')).toEqual([{ id: QUESTION_ID, answer: 'notAPerson' }]);
    expect(store.forMeeting(MEETING_ID)).toEqual([]);
  });

  it('names somebody new typed in its field, and shows a refusal beside it with the name kept', async () => {
    bridge.refuse('answer_question', 'A person needs a name.');
    const user = await showQuestion();
    const field = screen.getByRole('combobox', { name: 'Name Speaker 2' });
    await user.type(field, 'Chris Doe{Enter}');
    await settle();
    expect(bridge.callsOf('answer_question')).toEqual([{ id: QUESTION_ID, answer: { newPerson: { name: 'Chris Doe' } } }]);
    expect(screen.getByRole('alert')).toHaveTextContent('A person needs a name.');
    expect(field).toHaveValue('Chris Doe');
  });
});

describe('the meeting’s questions', () => {
  it('shows only the questions of this meeting', async () => {
    render(Questions, { props: { meetingId: MEETING_ID, detail: detailOf(), store } });
    await settle();
    expect(screen.getByRole('article', { name: 'Who is Speaker 2?' })).toBeInTheDocument();
    expect(screen.queryByRole('article', { name: 'Who is Speaker 7?' })).toBeNull();
  });

  // A voice the other track always talked over is heard alone only on its
  // own track, so its clip plays from that track's file.
  it.each([
    ['the meeting’s recording', undefined, '/data/meetings/2026/mix.flac'],
    ['its own track', 'system', '/data/meetings/2026/system.flac'],
  ] as const)('plays a clip from %s, and nothing where it is not on this computer', (_, track, file) => {
    const tracks = [
      { kind: 'mic', path: '/data/meetings/2026/mic.flac', sampleRate: 16000, durationMs: 60_000 },
      { kind: 'system', path: '/data/meetings/2026/system.flac', sampleRate: 16000, durationMs: 60_000 },
    ] as const;
    const player = { playFile: vi.fn(async () => {}) };
    clipPlayer(detailOf({ tracks: [...tracks] }), player)!({ startMs: 40_000, endMs: 46_500, text: '', track });
    expect(player.playFile).toHaveBeenCalledWith(file, 40_000, 46_500);
    expect(clipPlayer(detailOf({ mixPath: null }), player)).toBeNull();
  });
});
