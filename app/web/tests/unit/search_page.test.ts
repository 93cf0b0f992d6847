import { render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import SearchField from '../../src/pages/search/SearchField.svelte';
import SearchPage from '../../src/pages/search/SearchPage.svelte';
import { snippetParts } from '../../src/pages/search/snippet';
import { router } from '../../src/lib/router.svelte';
import { MEETINGS_PAGE, SearchStore } from '../../src/stores/search.svelte';
import { FakeBridge, settle } from './fake_bridge';
import { meeting } from './meetings_fixtures';

const M = '01JC0000000000000000000001';
const OTHER = '01JC0000000000000000000002';
const LATER = '01JC0000000000000000000003';

describe('a passage in parts', () => {
  it.each([
    { snippet: 'no mark', parts: [['no mark', false]] },
    { snippet: '\u0002budget\u0003 holds', parts: [['budget', true], [' holds', false]] },
    {
      snippet: '...the \u0002budget\u0003 and \u0002plan\u0003...',
      parts: [['...the ', false], ['budget', true], [' and ', false], ['plan', true], ['...', false]],
    },
    { snippet: '<\u0002script\u0003>', parts: [['<', false], ['script', true], ['>', false]] },
  ])('$snippet', ({ snippet, parts }) => {
    expect(snippetParts(snippet).map((part) => [part.text, part.hit])).toEqual(parts);
  });
});

describe('the search page', () => {
  let bridge: FakeBridge;
  let store: SearchStore;

  beforeEach(() => {
    bridge = new FakeBridge();
    store = new SearchStore(async (id) => (id === M ? meeting(1, { id: M, title: 'Budget review' }) : null));
  });
  afterEach(() => bridge.uninstall());

  it('shows the words of a passage as text, marks the matched word, and leads to its moment', async () => {
    bridge.on('search', [
      {
        meetingId: M,
        passages: 3,
        hits: [
          {
            meetingId: M,
            turnId: 'T1',
            snippet: 'we said <\u0002script\u0003>alert(1)</script> <img src=x onerror=alert(2)> ...',
            startMs: 65_000,
          },
          { meetingId: M, turnId: '', snippet: 'the file\'s \u0002script\u0003', startMs: 70_000 },
          { meetingId: M, turnId: 'T2', snippet: 'the \u0002script\u0003 is gone', startMs: null },
        ],
      },
    ]);
    const { container } = render(SearchPage, { props: { params: ['script'], store } });
    await settle();

    expect(bridge.callsOf('search')).toEqual([{ q: 'script' }]);
    expect(container.querySelector('script, img')).toBeNull();
    const group = screen.getByRole('heading', { name: /Budget review/ }).closest('li')!;
    const first = within(group).getByRole('link', { name: /1:05/ });
    expect(first).toHaveAttribute('href', `#/meetings/${M}?at=65000`);
    expect(first).toHaveTextContent('we said <script>alert(1)</script> <img src=x onerror=alert(2)> ...');
    expect([...first.querySelectorAll('mark')].map((mark) => mark.textContent)).toEqual(['script']);
    // A passage of the transcript kept aside from an import opens that one.
    expect(within(group).getByRole('link', { name: /file's/ })).toHaveAttribute(
      'href',
      `#/meetings/${M}?at=70000&transcript=imported`,
    );
    // A passage whose turn is gone opens its meeting at the start.
    expect(within(group).getByRole('link', { name: /is gone/ })).toHaveAttribute('href', `#/meetings/${M}`);
    expect(screen.getByRole('status')).toHaveTextContent('3 passages in 1 meeting');
    expect(screen.queryByRole('button', { name: /Show/ })).toBeNull();
  });

  it('lists every meeting with its count, and shows more of one from the keyboard', async () => {
    const passage = (meetingId: string, n: number) => ({
      meetingId,
      turnId: `${meetingId}-${n}`,
      snippet: `passage ${n} of the \u0002rain\u0003`,
      startMs: n * 1000,
    });
    const page = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => passage(M, from + i));
    bridge.on('search', ({ meetingId, offset }: Record<string, unknown>) =>
      meetingId === undefined
        ? [
            { meetingId: M, passages: 23, hits: page(0, 3) },
            { meetingId: OTHER, passages: 2, hits: [passage(OTHER, 0), passage(OTHER, 1)] },
            { meetingId: LATER, passages: 4, hits: [] },
          ]
        : meetingId === M
          ? [{ meetingId: M, passages: 23, hits: page(offset as number, Math.min((offset as number) + 20, 23)) }]
          : [{ meetingId, passages: 4, hits: [0, 1, 2, 3].map((n) => passage(meetingId as string, n)) }],
    );
    render(SearchPage, { props: { params: ['rain'], store } });
    await settle();

    expect(screen.getByRole('status')).toHaveTextContent('29 passages in 3 meetings');
    const [first, second, third] = screen.getAllByRole('heading', { level: 2 }).map((heading) => heading.closest('li')!);
    expect([first, second, third].map((group) => within(group!).getByRole('heading').textContent)).toEqual([
      expect.stringMatching(/Budget review.*23 passages/),
      expect.stringMatching(/Meeting.*2 passages/),
      expect.stringMatching(/Meeting.*4 passages/),
    ]);
    expect(within(second!).queryByRole('button')).toBeNull();
    // A meeting past the first ones comes with its count alone.
    expect(within(third!).getByRole('button')).toHaveTextContent('Show the passages');

    const user = userEvent.setup();
    const more = within(first!).getByRole('button', { name: 'Show more passages' });
    more.focus();
    await user.keyboard('{Enter}');
    await settle();
    expect(bridge.callsOf('search').at(-1)).toEqual({ q: 'rain', meetingId: M, offset: 3 });
    expect(within(first!).getAllByRole('link', { name: /passage/ })).toHaveLength(23);
    // The control is gone with the last passage: the focus is on the first that came.
    expect(within(first!).queryByRole('button')).toBeNull();
    expect(document.activeElement).toHaveTextContent('passage 3 of the rain');
  });

  it('lists the meetings past the first page on demand, each with its count and its first passage', async () => {
    const total = MEETINGS_PAGE + 2;
    const id = (n: number) => `01JC${String(n).padStart(22, '0')}`;
    const group = (n: number, withHits: boolean) => ({
      meetingId: id(n),
      passages: n + 1,
      hits: withHits ? [{ meetingId: id(n), turnId: `T${n}`, snippet: `said in meeting ${n}`, startMs: 0 }] : [],
    });
    bridge.on('search', ({ meetingIds }: Record<string, unknown>) =>
      meetingIds === undefined
        ? Array.from({ length: total }, (_, n) => group(n, n < MEETINGS_PAGE))
        : (meetingIds as string[]).map((meeting) => group(Number(meeting.slice(4)), true)),
    );
    render(SearchPage, { props: { params: ['rain'], store } });
    await settle();
    expect(screen.getByRole('status')).toHaveTextContent(`${(total * (total + 1)) / 2} passages in ${total} meetings`);
    expect(screen.getAllByRole('heading', { level: 2 })).toHaveLength(MEETINGS_PAGE);

    const user = userEvent.setup();
    screen.getByRole('button', { name: 'Show more meetings' }).focus();
    await user.keyboard('{Enter}');
    await settle();
    const headings = screen.getAllByRole('heading', { level: 2 });
    expect(headings.map((heading) => heading.querySelector('.count')?.textContent)).toEqual(
      Array.from({ length: total }, (_, n) => (n === 0 ? '1 passage' : `${n + 1} passages`)),
    );
    const last = headings.at(-1)!.closest('li')!;
    expect(within(last).getByRole('link', { name: /said in meeting 51/ })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Show more meetings' })).toBeNull();
    // The control is gone with the last meetings: the focus is on the first that came.
    expect(document.activeElement).toBe(within(headings[MEETINGS_PAGE]!).getByRole('link'));
  });

  it('shows every passage of a transcript kept aside from an import, which has no turns of its own', async () => {
    bridge.on('search', [
      {
        meetingId: M,
        passages: 2,
        hits: [
          { meetingId: M, turnId: '', snippet: 'the \u0002budget\u0003 first', startMs: 4000 },
          { meetingId: M, turnId: '', snippet: 'the \u0002budget\u0003 again', startMs: 9000 },
        ],
      },
    ]);
    render(SearchPage, { props: { params: ['budget'], store } });
    await settle();
    const group = screen.getByRole('heading', { name: /Budget review/ }).closest('li')!;
    expect(within(group).getAllByRole('link', { name: /budget/ }).map((link) => link.textContent)).toEqual([
      expect.stringContaining('first'),
      expect.stringContaining('again'),
    ]);
  });

  it('says when nothing holds the words, and shows a refusal', async () => {
    bridge.on('search', []);
    const { unmount } = render(SearchPage, { props: { params: ['zebra'], store } });
    await settle();
    expect(screen.getByText('Nothing found')).toBeInTheDocument();
    unmount();

    bridge.refuse('search', 'The meeting database could not be read or written.');
    render(SearchPage, { props: { params: ['budget'], store } });
    await settle();
    expect(screen.getByRole('alert')).toHaveTextContent('The meeting database could not be read or written.');
  });
});

describe('the search field', () => {
  beforeEach(() => router.go('/meetings'));

  it('comes forward with Ctrl+K anywhere and "/" outside fields, and searches on Enter', async () => {
    render(SearchField);
    const other = document.body.appendChild(document.createElement('input'));
    const user = userEvent.setup();
    const field = screen.getByRole('searchbox', { name: 'Search transcripts' });

    await user.keyboard('/');
    expect(field).toHaveFocus();
    other.focus();
    await user.keyboard('/');
    expect(other).toHaveValue('/');
    await user.keyboard('{Control>}k{/Control}');
    expect(field).toHaveFocus();

    await user.type(field, 'budget plan{Enter}');
    expect(router.path).toBe('/search?q=budget%20plan');
    other.remove();
  });
});
