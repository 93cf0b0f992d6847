import { render, screen, waitFor, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import MeetingsPage from '../../src/pages/meetings/MeetingsPage.svelte';
import { CollectionsStore } from '../../src/stores/collections.svelte';
import { MeetingsStore, PAGE_SIZE } from '../../src/stores/meetings.svelte';
import { ModelsStore } from '../../src/stores/models.svelte';
import { SelectionStore } from '../../src/stores/selection.svelte';
import { FakeBridge, settle } from './fake_bridge';
import { FakeLibrary, meeting, sizedViewports } from './meetings_fixtures';
import { freshOverview, overviewFixture } from './models_fixture';

let bridge: FakeBridge;
let store: MeetingsStore;
let picks: SelectionStore;
let library: CollectionsStore;
let restoreViewports: () => void;

const WORK = { id: 'col_work', name: 'Work', parentId: null, colorIdx: 0, count: 0, agentName: null };

async function shown(rows: FakeLibrary | null, params: string[] = []) {
  if (rows) bridge.on('list_meetings', rows.list);
  store = new MeetingsStore();
  picks = new SelectionStore();
  library = new CollectionsStore();
  store.start();
  library.start();
  const view = render(MeetingsPage, { props: { params, store, picks, library } });
  await settle();
  return view;
}

// The row of the meeting whose title is `title`.
function rowOf(title: string): HTMLElement {
  return screen.getByRole('link', { name: title }).closest<HTMLElement>('[data-meeting]')!;
}

// The list's scroll position, which the test DOM does not keep: `scrollTo`
// puts the top of the view at a row and lets the list hear of it.
function scrolled(list: HTMLElement) {
  const position = { top: 0 };
  Object.defineProperty(list, 'scrollTop', {
    configurable: true,
    get: () => position.top,
    set: (to: number) => (position.top = to),
  });
  return {
    position,
    async scrollTo(row: number) {
      position.top = row * 72;
      list.dispatchEvent(new Event('scroll'));
      await settle();
    },
  };
}

beforeEach(() => {
  // Tall enough for every row of the small libraries below.
  restoreViewports = sizedViewports(72 * 80);
  bridge = new FakeBridge({
    meeting_marks: [],
    list_collections: [WORK],
    meeting_tags: [{ name: 'budget', count: 2 }],
    get_agent_profiles: [],
  });
});

afterEach(() => {
  store.stop();
  library.stop();
  bridge.uninstall();
  restoreViewports();
});

describe('the meetings list', () => {
  it('shows titles as text, never as markup, and links each row to its meeting', async () => {
    const hostile = meeting(1, { title: '<img src=x onerror=alert(1)>' });
    const { container } = await shown(new FakeLibrary([hostile, meeting(2, { title: null })]));

    const link = screen.getByRole('link', { name: '<img src=x onerror=alert(1)>' });
    expect(link).toHaveAttribute('href', `#/meetings/${hostile.id}`);
    expect(container.querySelector('img')).toBeNull();
    expect(screen.getByRole('link', { name: 'Untitled meeting' })).toBeInTheDocument();
  });

  it('shows the stage and fraction of a meeting being transcribed on its row', async () => {
    const running = meeting(1, { title: 'Standup', status: 'processing' });
    await shown(new FakeLibrary([running, meeting(2)]));
    bridge.emit('pipeline://progress', { id: running.id, stage: 'transcribe', fraction: 0.42 });
    await settle();

    const bar = within(rowOf('Standup')).getByRole('progressbar', { name: 'Standup: Transcribing' });
    expect(bar).toHaveAttribute('aria-valuenow', '42');
    expect(rowOf('Standup')).toHaveTextContent('Transcribing');
    expect(rowOf('Meeting 2')).toHaveTextContent('Ready');
  });

  it('says a meeting waits for room on the disk, or is being deleted, not its last stage or its state', async () => {
    const waiting = meeting(1, { title: 'Standup', status: 'recording', waitsForRoom: true });
    const stalled = meeting(2, { title: 'Retro', status: 'processing', waitsForRoom: true });
    const deleting = meeting(3, { title: 'Sync', status: 'failed', waitsForRoom: true, beingDeleted: true });
    await shown(new FakeLibrary([waiting, stalled, deleting]));
    bridge.emit('pipeline://progress', { id: stalled.id, stage: 'transcribe', fraction: 0.42 });
    await settle();

    for (const title of ['Standup', 'Retro']) {
      expect(rowOf(title)).toHaveTextContent('Waiting for room on the disk');
      expect(rowOf(title)).not.toHaveTextContent(/Recording|Transcribing|Processing|Failed/);
      expect(within(rowOf(title)).queryByRole('progressbar')).toBeNull();
    }
    expect(rowOf('Sync')).toHaveTextContent('Being deleted');
    expect(rowOf('Sync')).not.toHaveTextContent(/Waiting for room|Failed/);
  });

  it('draws who spoke when, each speaker in a colour, and names them', async () => {
    const talk = meeting(1, {
      durationMs: 60_000,
      speakers: [
        { key: 'you', name: 'You', colorIdx: 0 },
        { key: 'mix:1', name: 'Speaker', colorIdx: null },
      ],
      turns: [
        { speakerKey: 'you', startMs: 0, endMs: 30_000 },
        { speakerKey: 'mix:1', startMs: 30_000, endMs: 60_000 },
      ],
    });
    await shown(new FakeLibrary([talk]));
    const strip = within(rowOf('Meeting 1')).getByRole('img', { name: 'Speakers: You, Speaker' });
    const segments = [...strip.children] as HTMLElement[];
    expect(segments.map((segment) => [segment.style.left, segment.style.width])).toEqual([
      ['0%', '50%'],
      ['50%', '50%'],
    ]);
    expect(segments[0]!.style.backgroundColor).not.toBe(segments[1]!.style.backgroundColor);
  });

  it('says so when the library is empty, and when a filter leaves nothing', async () => {
    await shown(new FakeLibrary([]));
    expect(screen.getByText('No meetings yet')).toBeInTheDocument();
    await userEvent.selectOptions(screen.getByRole('combobox', { name: 'Started' }), 'Today');
    await settle();
    expect(screen.getByText('No meetings here')).toBeInTheDocument();
  });

  it('shows a refused read beside Try again, which reads again', async () => {
    bridge.refuse('list_meetings', 'The library could not be read.');
    await shown(null);
    expect(screen.getByRole('alert')).toHaveTextContent('The library could not be read.');

    bridge.on('list_meetings', new FakeLibrary([meeting(1)]).list);
    await userEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await settle();
    expect(screen.getByRole('link', { name: 'Meeting 1' })).toBeInTheDocument();
  });

  it('keeps only a screenful of rows in the page however many are read', async () => {
    restoreViewports();
    restoreViewports = sizedViewports(720);
    await shown(new FakeLibrary(Array.from({ length: PAGE_SIZE * 3 }, (_, i) => meeting(i))));
    await store.loadMore();
    await settle();
    expect(store.rows).toHaveLength(PAGE_SIZE * 2);
    const drawn = screen.getAllByRole('listitem').length;
    expect(drawn).toBeGreaterThan(5);
    expect(drawn).toBeLessThan(30);
  });

  it('hands the elements of rows scrolled out of view to the rows scrolled in, and keeps those that stay', async () => {
    restoreViewports();
    restoreViewports = sizedViewports(720);
    await shown(new FakeLibrary(Array.from({ length: PAGE_SIZE }, (_, i) => meeting(i))));
    const list = screen.getByRole('list');
    const drawn = () => new Map([...list.querySelectorAll<HTMLElement>('[data-meeting]')].map((row) => [row.dataset.meeting!, row]));
    const view = scrolled(list);
    const scrollTo = async (row: number) => {
      await view.scrollTo(row);
      return drawn();
    };
    const before = await scrollTo(10);
    const after = await scrollTo(18);
    expect(after.has(meeting(10).id)).toBe(false);
    expect(after.has(meeting(30).id)).toBe(true);
    // Every row still in view is the element it was; every other row is drawn
    // in an element a row that left was drawn in.
    const elements = new Set(before.values());
    for (const [id, row] of after) {
      if (before.has(id)) expect(row).toBe(before.get(id));
      else expect(elements.has(row)).toBe(true);
    }
    expect(after.get(meeting(30).id)!.textContent).toContain('Meeting 30');
  });

  it('lets the focus go with a row scrolled out of view, never to the meeting drawn in its element next', async () => {
    restoreViewports();
    restoreViewports = sizedViewports(720);
    await shown(new FakeLibrary(Array.from({ length: PAGE_SIZE }, (_, i) => meeting(i))));
    const list = screen.getByRole('list');
    screen.getByRole('link', { name: 'Meeting 1' }).focus();
    await scrolled(list).scrollTo(20);
    expect(screen.queryByRole('link', { name: 'Meeting 1' })).toBeNull();
    const focused = document.activeElement?.closest<HTMLElement>('[data-meeting]');
    expect(focused?.dataset.meeting ?? null).toBeNull();
  });

  it('closes a failed row’s menu that is scrolled out of view, so it never acts on the meeting drawn in its element next', async () => {
    restoreViewports();
    restoreViewports = sizedViewports(720);
    const failed = (n: number) => meeting(n, { status: 'failed', error: 'Transcription failed: no audio' });
    await shown(new FakeLibrary(Array.from({ length: PAGE_SIZE }, (_, i) => failed(i))));
    const user = userEvent.setup();
    await user.click(within(rowOf('Meeting 1')).getByRole('button', { name: 'Failed: actions for Meeting 1' }));
    await screen.findByRole('menuitem', { name: 'Transcribe again' });
    const list = screen.getByRole('list');
    await scrolled(list).scrollTo(20);
    expect(screen.queryByRole('link', { name: 'Meeting 1' })).toBeNull();
    expect(screen.queryByRole('menuitem', { name: 'Transcribe again' })).toBeNull();
  });

  it('keeps the rows in view where they were when a row above them grows', async () => {
    restoreViewports();
    const original = window.ResizeObserver;
    let report: ResizeObserverCallback = () => {};
    const sized = (target: Element, height: number) =>
      report([{ target, contentRect: { height } } as unknown as ResizeObserverEntry], {} as ResizeObserver);
    window.ResizeObserver = class {
      constructor(callback: ResizeObserverCallback) {
        report = callback;
      }
      observe(target: Element) {
        queueMicrotask(() => sized(target, target.getAttribute('role') === 'list' ? 720 : 72));
      }
      unobserve() {}
      disconnect() {}
    } as unknown as typeof ResizeObserver;
    restoreViewports = () => (window.ResizeObserver = original);
    await shown(new FakeLibrary(Array.from({ length: PAGE_SIZE }, (_, i) => meeting(i))));
    const list = screen.getByRole('list');
    const view = scrolled(list);
    await view.scrollTo(10);
    // Meeting 8 is drawn above the view, whose top is Meeting 10.
    const above = list.querySelector(`[data-meeting="${meeting(8).id}"]`)!.parentElement!;
    sized(above, 172);
    await settle();
    expect(view.position.top).toBe(10 * 72 + 100);
  });

  it('lists one collection and hands its meetings to the agent chosen', async () => {
    bridge.on('get_agent_profiles', [{ name: 'Pellam' }]);
    bridge.on('set_collection_agent', null);
    const rows = new FakeLibrary([meeting(1, { collectionId: 'col_work' }), meeting(2)]);
    await shown(rows, ['col_work']);

    expect(screen.getByRole('heading', { name: 'Work' })).toBeInTheDocument();
    expect(bridge.callsOf('list_meetings').at(-1)).toEqual({ query: { collectionId: 'col_work', limit: PAGE_SIZE } });
    expect(screen.queryByRole('link', { name: 'Meeting 2' })).toBeNull();

    await userEvent.selectOptions(screen.getByRole('combobox', { name: 'Hand its meetings to' }), 'Pellam');
    await settle();
    expect(bridge.callsOf('set_collection_agent')).toEqual([{ collectionId: 'col_work', agentName: 'Pellam' }]);
  });
});

describe('picking meetings', () => {
  const five = () => new FakeLibrary(Array.from({ length: 5 }, (_, i) => meeting(i + 1)));

  it('picks with the checkbox, a range with Shift-click and one more with Ctrl-click, without opening', async () => {
    await shown(five());
    const user = userEvent.setup();
    await user.click(screen.getByRole('checkbox', { name: 'Select Meeting 1' }));
    await user.keyboard('{Shift>}');
    await user.click(screen.getByRole('link', { name: 'Meeting 3' }));
    await user.keyboard('{/Shift}{Control>}');
    await user.click(screen.getByRole('link', { name: 'Meeting 5' }));
    await user.keyboard('{/Control}');

    expect([...picks.ids]).toEqual([meeting(1).id, meeting(2).id, meeting(3).id, meeting(5).id]);
    expect(screen.getByRole('toolbar', { name: 'Selected meetings' })).toHaveTextContent('4 meetings selected');
    expect(screen.getByRole('checkbox', { name: 'Select Meeting 2' })).toBeChecked();
    expect(window.location.hash).not.toContain('/meetings/');
  });

  it('moves, picks and extends from the keyboard, and lets go with Escape', async () => {
    await shown(five());
    const user = userEvent.setup();
    screen.getByRole('link', { name: 'Meeting 1' }).focus();
    await user.keyboard('{ArrowDown}');
    await settle();
    expect(screen.getByRole('link', { name: 'Meeting 2' })).toHaveFocus();
    await user.keyboard(' ');
    await user.keyboard('{Shift>}{ArrowDown}{ArrowDown}{/Shift}');
    await settle();
    expect([...picks.ids].sort()).toEqual([meeting(2).id, meeting(3).id, meeting(4).id].sort());
    expect(screen.getByRole('link', { name: 'Meeting 4' })).toHaveFocus();

    await user.keyboard('{Escape}');
    expect(picks.count).toBe(0);
    await user.keyboard('{Control>}a{/Control}');
    expect(picks.count).toBe(5);
  });

  it('moves the picked meetings in the order shown, and says what it did', async () => {
    bridge.on('bulk_move_meetings', 2);
    await shown(five());
    const user = userEvent.setup();
    await user.click(screen.getByRole('checkbox', { name: 'Select Meeting 4' }));
    await user.click(screen.getByRole('checkbox', { name: 'Select Meeting 2' }));
    await user.click(screen.getByRole('button', { name: 'Move to' }));
    await user.click(await screen.findByRole('menuitem', { name: 'Work' }));
    await settle();

    expect(bridge.callsOf('bulk_move_meetings')).toEqual([
      { ids: [meeting(2).id, meeting(4).id], collectionId: 'col_work' },
    ]);
    expect(screen.getByRole('status')).toHaveTextContent('Moved 2 meetings to Work.');
  });

  it('deletes only after the question, and names each meeting the back end kept and why', async () => {
    const kept = 'This meeting is still recording. Stop the recording first.';
    bridge.on('bulk_delete_meetings', ({ ids }: Record<string, unknown>) => ({
      deleted: [(ids as string[])[0]],
      skipped: [[(ids as string[])[1], kept]],
    }));
    await shown(five());
    const user = userEvent.setup();
    await user.click(screen.getByRole('checkbox', { name: 'Select Meeting 1' }));
    await user.click(screen.getByRole('checkbox', { name: 'Select Meeting 2' }));
    await user.click(screen.getByRole('button', { name: 'Delete' }));

    const question = await screen.findByRole('alertdialog', { name: 'Delete 2 meetings?' });
    await user.click(within(question).getByRole('button', { name: 'Keep' }));
    expect(bridge.callsOf('bulk_delete_meetings')).toEqual([]);
    // The question holds the page's pointer until it has gone.
    await waitFor(() => expect(document.body.style.pointerEvents).not.toBe('none'));

    await user.click(screen.getByRole('button', { name: 'Delete' }));
    await user.click(within(await screen.findByRole('alertdialog')).getByRole('button', { name: 'Delete' }));
    await settle();
    expect(bridge.callsOf('bulk_delete_meetings')).toEqual([{ ids: [meeting(1).id, meeting(2).id] }]);
    expect(screen.getByRole('status')).toHaveTextContent('Deleted 1 meeting.');
    expect(screen.getByRole('alert')).toHaveTextContent(`Kept 1 meeting. Meeting 2: ${kept}`);
    expect([...picks.ids]).toEqual([meeting(2).id]);
  });
});

describe('a refusal for a full disk', () => {
  it('goes from the bar and the row once the library saves a change again', async () => {
    const full = 'The disk that holds the library is full, so nothing was saved. Free some space on it, then try again.';
    bridge.refuse('delete_meeting', full);
    bridge.refuse('set_meeting_starred', full);
    await shown(new FakeLibrary([meeting(1), meeting(2)]));
    const user = userEvent.setup();
    await user.click(screen.getByRole('checkbox', { name: 'Select Meeting 1' }));
    await user.click(screen.getByRole('button', { name: 'Delete' }));
    await user.click(within(await screen.findByRole('alertdialog')).getByRole('button', { name: 'Delete' }));
    // The question holds the page's pointer until it has gone.
    await waitFor(() => expect(document.body.style.pointerEvents).not.toBe('none'));
    await user.click(screen.getByRole('button', { name: 'Star Meeting 2' }));
    await settle();
    expect(screen.getAllByText(full)).toHaveLength(2);

    bridge.emit('meeting://updated', { id: meeting(2).id });
    await settle();
    expect(screen.queryByText(full)).toBeNull();
  });
});

describe('the star', () => {
  it('stars a meeting from its row, and shows a refusal on that row', async () => {
    bridge.on('set_meeting_starred', null);
    await shown(new FakeLibrary([meeting(1), meeting(2)]));
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Star Meeting 1' }));
    await settle();
    expect(bridge.callsOf('set_meeting_starred')).toEqual([{ id: meeting(1).id, starred: true }]);
    expect(screen.getByRole('button', { name: 'Unstar Meeting 1' })).toBeInTheDocument();

    bridge.refuse('set_meeting_starred', 'That meeting no longer exists.');
    await user.click(screen.getByRole('button', { name: 'Star Meeting 2' }));
    await settle();
    expect(within(rowOf('Meeting 2')).getByRole('alert')).toHaveTextContent('That meeting no longer exists.');
  });
});

describe('a failed meeting', () => {
  it('tells why on focus, in words first, and shows a try to transcribe it again and how it ended', async () => {
    const why = 'Transcription failed: cannot install model silero-vad: download of https://x failed';
    const said = 'The speech models could not be downloaded, so this meeting was not transcribed.';
    await shown(new FakeLibrary([meeting(1, { status: 'failed', error: why }), meeting(2)]));
    const user = userEvent.setup();
    const failed = within(rowOf('Meeting 1')).getByRole('button', { name: 'Failed: actions for Meeting 1' });
    expect(failed).toHaveAccessibleDescription(`${said} ${why}`);
    failed.focus();
    expect(within(rowOf('Meeting 1')).getByRole('tooltip').firstElementChild).toHaveTextContent(said);
    // A meeting that did not fail has neither.
    expect(within(rowOf('Meeting 2')).queryByRole('button', { name: 'Failed: actions for Meeting 2' })).toBeNull();

    bridge.on('transcribe_again', null);
    await user.click(failed);
    await user.click(await screen.findByRole('menuitem', { name: 'Transcribe again' }));
    await settle();
    expect(bridge.callsOf('transcribe_again')).toEqual([{ id: meeting(1).id }]);
    expect(within(rowOf('Meeting 1')).getByRole('button', { name: 'Trying again: actions for Meeting 1' })).toBeInTheDocument();

    // The job starts and fails before any read sees it processing.
    bridge.emit('pipeline://progress', { id: meeting(1).id, stage: 'queued', fraction: 0 });
    bridge.emit('meeting://updated', { id: meeting(1).id });
    await settle();
    const again = within(rowOf('Meeting 1')).getByRole('button', { name: 'Failed again: actions for Meeting 1' });
    expect(again).toHaveAccessibleDescription(new RegExp(`^${said} .* Tried again at `));

    const gone = 'The recording of this meeting is no longer on this computer, so it cannot be transcribed again.';
    bridge.refuse('transcribe_again', gone);
    await user.click(again);
    await user.click(await screen.findByRole('menuitem', { name: 'Transcribe again' }));
    await settle();
    expect(within(rowOf('Meeting 1')).getByRole('alert')).toHaveTextContent(gone);
    // Refused, nothing was tried: the last try's outcome stands.
    expect(within(rowOf('Meeting 1')).getByRole('button', { name: 'Failed again: actions for Meeting 1' })).toBeInTheDocument();
  });
});

describe('a failed meeting whose audio is gone', () => {
  it('offers no Transcribe again, and says why on focus', async () => {
    const why = 'The file could not be copied into the app’s folder.';
    const gone = 'The recording of this meeting is not on this computer, so it cannot be transcribed again.';
    await shown(
      new FakeLibrary([
        meeting(3, { status: 'failed', error: why, audioToTranscribe: false }),
        meeting(4, { status: 'failed', error: why }),
        meeting(5, { status: 'failed', error: why, audioToTranscribe: false, source: 'import' }),
      ]),
    );
    // Not the rows the test above tried again: their tries stay.
    const user = userEvent.setup();
    const row = rowOf('Meeting 3');
    expect(within(row).queryByRole('button', { name: /actions for Meeting 3/ })).toBeNull();
    const state = within(row).getByText('Failed').parentElement as HTMLElement;
    expect(state).toHaveAccessibleDescription(`${why} ${gone}`);
    // An import's file is still where it was: it never came in.
    const notBroughtIn = 'The recording of this meeting was not brought into the library, so it cannot be transcribed.';
    expect(within(rowOf('Meeting 5')).getByText('Failed').parentElement).toHaveAccessibleDescription(`${why} ${notBroughtIn}`);
    // The keyboard reaches it, and nothing opens from it.
    expect(state).toHaveAttribute('tabindex', '0');
    await user.click(state);
    await user.keyboard('{Enter}');
    await settle();
    expect(screen.queryByRole('menuitem', { name: 'Transcribe again' })).toBeNull();
    expect(bridge.callsOf('transcribe_again')).toEqual([]);

    // The row beside it, whose audio is there, still offers it.
    await user.click(within(rowOf('Meeting 4')).getByRole('button', { name: 'Failed: actions for Meeting 4' }));
    expect(await screen.findByRole('menuitem', { name: 'Transcribe again' })).toBeInTheDocument();
  });
});

describe('without the speech models', () => {
  it('says that recordings wait for them, empty list included, and links to them; nothing once they are there', async () => {
    const models = new ModelsStore();
    bridge.on('models_overview', freshOverview());
    await models.load();
    bridge.on('list_meetings', new FakeLibrary([]).list);
    picks = new SelectionStore();
    store = new MeetingsStore();
    library = new CollectionsStore();
    store.start();
    const view = render(MeetingsPage, { props: { params: [], store, picks, library, models } });
    await settle();
    expect(screen.getByRole('status')).toHaveTextContent(/^The speech models are not on this computer yet/);
    expect(screen.getByRole('link', { name: 'Open the speech models' })).toHaveAttribute('href', '#/models');
    expect(screen.getByText(/^Press Record to record one\./)).toHaveTextContent(
      'Press Record to record one. It waits for the speech models before it is transcribed.',
    );

    bridge.on('models_overview', overviewFixture());
    await models.load();
    await settle();
    expect(screen.queryByRole('link', { name: 'Open the speech models' })).toBeNull();
    expect(screen.getByText(/^Press Record to record one\./)).toHaveTextContent('When it stops, its transcript is made here.');
    view.unmount();
  });
});
