import { render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { AskAnswer, AskCitation } from '../../src/bridge/types/brain';
import AskPage from '../../src/pages/ask/AskPage.svelte';
import { answerParts } from '../../src/pages/ask/answer_parts';
import { ask, NO_AI_SOURCE_TO_ASK } from '../../src/stores/ask.svelte';
import { FakeBridge, settle } from './fake_bridge';

const BUDGET = '01JF0000000000000000000001';
const HIRING = '01JF0000000000000000000002';

function citation(n: number, fields: Partial<AskCitation> = {}): AskCitation {
  return {
    n,
    meetingId: BUDGET,
    title: 'Budget review',
    startedAt: Date.UTC(2026, 9, 27, 14, 30),
    ms: 0,
    snippet: `Snippet ${n}`,
    ...fields,
  };
}

const ANSWER: AskAnswer = {
  answer: 'The budget holds [2]. Hiring waits [1, 3]. A number of nothing [9] stays.',
  // The back end lists them in the order the answer first cites them.
  citations: [
    citation(2, { ms: 61_000, snippet: 'We agreed the <b>budget</b>.' }),
    citation(1),
    citation(3, { meetingId: HIRING, title: 'Hiring sync', ms: 3_725_000 }),
  ],
};

let bridge: FakeBridge;

beforeEach(() => {
  bridge = new FakeBridge({
    get_ai_source: { configured: true },
    ask_orvek: () => ANSWER,
  });
  ask.draft = '';
  ask.exchanges = [];
  ask.boxError = null;
  ask.sourceReady = null;
});

afterEach(() => bridge.uninstall());

async function askQuestion(question: string) {
  const user = userEvent.setup();
  render(AskPage, { props: { params: [] } });
  await settle();
  await user.type(screen.getByRole('textbox', { name: 'Your question' }), `${question}{Enter}`);
  await settle();
  return user;
}

describe('an answer’s sources', () => {
  it('links each cited number and each listed source to its meeting at the cited moment', async () => {
    await askQuestion('  What about the budget?  ');
    expect(bridge.callsOf('ask_orvek')).toEqual([{ question: 'What about the budget?' }]);
    const answer = screen.getByRole('article', { name: 'Question: What about the budget?' });

    const cited = within(answer).getAllByRole('link', { name: /^Source \d/ });
    expect(cited.map((a) => [a.textContent, a.getAttribute('href')])).toEqual([
      ['2', `#/meetings/${BUDGET}?at=61000`],
      ['1', `#/meetings/${BUDGET}`],
      ['3', `#/meetings/${HIRING}?at=3725000`],
    ]);
    expect(cited[2]).toHaveAccessibleName('Source 3: Hiring sync at 1:02:05');
    expect(answer).toHaveTextContent('A number of nothing [9] stays.');

    const sources = within(within(answer).getByRole('list', { name: 'Sources' })).getAllByRole('listitem');
    expect(sources.map((li) => li.querySelector('[data-source]')?.getAttribute('data-source'))).toEqual(['1', '2', '3']);
    const second = within(sources[1]!).getByRole('link');
    expect(second).toHaveAttribute('href', `#/meetings/${BUDGET}?at=61000`);
    expect(second).toHaveTextContent('at 1:01');
    // The library's words are text, markup included.
    expect(second).toHaveTextContent('We agreed the <b>budget</b>.');
    expect(answer.querySelector('b')).toBeNull();
  });

  it('shows a source of no meeting without a link', async () => {
    bridge.on('ask_orvek', {
      answer: 'Two follow-ups are open [1].',
      citations: [citation(1, { meetingId: '', title: 'Open follow-ups' })],
    });
    await askQuestion('What is open?');
    const answer = screen.getByRole('article');
    expect(within(answer).queryAllByRole('link')).toEqual([]);
    expect(within(answer).getByRole('list', { name: 'Sources' })).toHaveTextContent('Open follow-ups');
  });

  it.each([
    ['no markers', 'Nothing cited.', ['Nothing cited.']],
    ['markers side by side', 'A[1][2].', ['A', 1, 2, '.']],
    ['spaces in a marker', 'A [ 1 , 2 ].', ['A ', 1, 2, '.']],
    ['one unknown number keeps the whole marker as text', 'A [1, 7].', ['A [1, 7].']],
    ['a bracket that is no marker', 'See [notes] [1]', ['See [notes] ', 1]],
  ])('reads the answer’s markers: %s', (_case, text, expected) => {
    const parts = answerParts(text, [citation(1), citation(2)]);
    expect(parts.map((part) => ('text' in part ? part.text : part.citation.n))).toEqual(expected);
  });
});

describe('asking', () => {
  it('says an AI source is needed, with a link to set one up, before anything is typed', async () => {
    bridge.on('get_ai_source', { configured: false });
    render(AskPage, { props: { params: [] } });
    await settle();
    expect(screen.getByRole('note')).toHaveTextContent(NO_AI_SOURCE_TO_ASK);
    expect(within(screen.getByRole('note')).getByRole('link', { name: 'Set up AI' })).toHaveAttribute(
      'href',
      '#/settings/ai',
    );
  });

  it.each([
    [NO_AI_SOURCE_TO_ASK, 'Set up AI'],
    ['Ask Orvek could not get an answer from your AI source: The API answered 401: bad key', 'Check the AI source'],
    ['Ask Orvek could not read your meetings.', null],
  ])('shows the refusal “%s” in its exchange, with a way to ask again', async (sentence, link) => {
    bridge.refuse('ask_orvek', sentence);
    const user = await askQuestion('Budget?');
    const exchange = screen.getByRole('article');
    expect(within(exchange).getByRole('alert')).toHaveTextContent(sentence);
    const links = within(exchange).queryAllByRole('link');
    expect(links.map((a) => [a.textContent, a.getAttribute('href')])).toEqual(link ? [[link, '#/settings/ai']] : []);

    bridge.on('ask_orvek', ANSWER);
    await user.click(within(exchange).getByRole('button', { name: 'Ask again' }));
    await settle();
    expect(bridge.callsOf('ask_orvek')).toEqual([{ question: 'Budget?' }, { question: 'Budget?' }]);
    expect(screen.getAllByRole('article')[0]).toHaveTextContent('The budget holds');
  });

  it('leaves a blank question to the back end’s sentence beside the box, making no exchange', async () => {
    bridge.refuse('ask_orvek', 'Type a question first.');
    await askQuestion('   ');
    expect(screen.getByRole('alert')).toHaveTextContent('Type a question first.');
    expect(screen.queryByRole('article')).toBeNull();
  });

  it('answers each question in flight on its own, and sends a question pressed twice once', async () => {
    const waiting: ((answer: AskAnswer) => void)[] = [];
    bridge.on('ask_orvek', () => new Promise<AskAnswer>((done) => waiting.push(done)));
    const user = await askQuestion('First?');
    const box = screen.getByRole('textbox', { name: 'Your question' });
    await user.type(box, 'Second?{Enter}');
    await settle();
    // The same question again while it is still being answered.
    ask.draft = 'Second?';
    await user.click(screen.getByRole('button', { name: 'Ask' }));
    await settle();
    expect(bridge.callsOf('ask_orvek')).toEqual([{ question: 'First?' }, { question: 'Second?' }]);
    expect(screen.getAllByRole('status')).toHaveLength(2);

    waiting[1]!({ answer: 'Second answer.', citations: [] });
    await settle();
    const [second, first] = screen.getAllByRole('article');
    expect(second).toHaveTextContent('Second answer.');
    expect(within(first!).getByRole('status')).toBeInTheDocument();
    waiting[0]!({ answer: 'First answer.', citations: [] });
    await settle();
    expect(first).toHaveTextContent('First answer.');
  });
});
