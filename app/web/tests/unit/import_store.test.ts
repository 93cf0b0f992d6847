import { fireEvent, render, screen, within } from '@testing-library/svelte';
import { afterEach, describe, expect, it } from 'vitest';
import type { ImportReportView } from '../../src/bridge/types/import';
import type { MeetingSummary } from '../../src/bridge/types/meetings';
import ImportPage from '../../src/pages/import/ImportPage.svelte';
import RunOutcome from '../../src/pages/import/RunOutcome.svelte';
import { CollectionsStore } from '../../src/stores/collections.svelte';
import { EDIT_NOT_FOUND } from '../../src/stores/folder_import.svelte';
import { ImportStore } from '../../src/stores/import.svelte';
import { FakeBridge, Refusal, settle } from './fake_bridge';
import { ID, scanView } from './import_fixtures';

const report = (fields: Partial<ImportReportView> = {}): ImportReportView => ({
  created: 4,
  updated: 0,
  unchanged: 0,
  skipped: 2,
  turns: 3,
  importedTurns: 3,
  followUps: 1,
  peopleNames: 0,
  keptSummaries: 0,
  pendingAudio: 1,
  queued: 1,
  failures: [],
  ...fields,
});

const WEEKLY_AT = Date.UTC(2024, 2, 5, 10);
const imported = (id: string, title: string, startedAt: number): MeetingSummary => ({
  id,
  title,
  summary: null,
  startedAt,
  durationMs: 9000,
  endedAt: null,
  source: 'import',
  collectionId: null,
  status: 'ready',
  error: null,
  audioToTranscribe: false,
  waitsForRoom: false,
  roomNeeded: null,
  beingDeleted: false,
  speakers: [],
  turns: [],
});

let bridge: FakeBridge;
afterEach(() => bridge.uninstall());

async function scanned(handlers: Record<string, unknown> = {}): Promise<ImportStore> {
  bridge = new FakeBridge({ import_scan: scanView(), list_collections: [], meeting_tags: [], ...handlers });
  const store = new ImportStore();
  store.start();
  await store.folder.scanPaths(['/home/ann/Export']);
  return store;
}

describe('a folder’s import', () => {
  it('shows the scan’s figures while it scans, then the plan', async () => {
    bridge = new FakeBridge({ import_scan: () => new Promise(() => {}) });
    const store = new ImportStore();
    store.start();
    void store.folder.scanPaths(['  "/home/ann/Export" ']);
    bridge.emit('import-progress', { phase: 'scan', done: 3, total: 7 });
    await settle();
    expect(store.folder.stage).toBe('scanning');
    expect(store.folder.progress).toEqual({ phase: 'scan', done: 3, total: 7 });
    // The path goes as typed: the program trims it.
    expect(bridge.callsOf('import_scan')).toEqual([{ paths: ['  "/home/ann/Export" '] }]);
    store.stop();
  });

  it('runs with the changes as the program reads them, then gives the new title to the meeting it made', async () => {
    const store = await scanned({
      import_run: report(),
      list_meetings: [imported('01M1', 'Weekly sync', WEEKLY_AT)],
      rename_meeting: 'Weekly sync with Ann',
      set_meeting_collection: null,
    });
    const plan = store.folder.plan!;
    const planning = plan.groups.find((g) => g.note === ID.planning)!;
    const weekly = plan.groups.find((g) => g.note === ID.note)!;
    store.folder.leaveOut(planning);
    store.folder.move(ID.copy, weekly.key);
    store.folder.setTitle(weekly, '  Weekly sync with Ann ');
    store.folder.setMeetingCollection(weekly, 'col_work');
    store.folder.collectionId = 'col_clients';
    expect(store.folder.plan!.groups.map((g) => store.folder.titleOf(g))).toEqual([
      '14-30 Standup',
      'Weekly sync with Ann',
      'Design review 2024-03-06 14-00',
    ]);

    await store.folder.run();
    expect(bridge.callsOf('import_run')).toEqual([
      {
        scanId: 'scan-1a28dc3c94f-1',
        overrides: [
          { op: 'skip', itemId: ID.planning },
          { op: 'move', itemId: ID.copy, toKey: `m-${ID.note}` },
        ],
        collectionId: 'col_clients',
      },
    ]);
    // Each meeting written is looked for by its planned title at its start:
    // an instant exactly, a day around it, no start among the newest.
    expect(bridge.callsOf('list_meetings')).toEqual([
      { query: { since: expect.any(Number), until: expect.any(Number) } },
      { query: { since: WEEKLY_AT, until: WEEKLY_AT + 1 } },
      { query: { limit: 500 } },
    ]);
    expect(bridge.callsOf('rename_meeting')).toEqual([{ id: '01M1', title: 'Weekly sync with Ann' }]);
    expect(bridge.callsOf('set_meeting_collection')).toEqual([{ id: '01M1', collectionId: 'col_work' }]);
    expect(store.folder.stage).toBe('done');
    expect(store.folder.editFailures).toEqual([]);
    expect(store.folder.made).toEqual([
      { key: `m-${ID.standup}`, title: '14-30 Standup', meetingId: null },
      { key: `m-${ID.note}`, title: 'Weekly sync with Ann', meetingId: '01M1' },
      { key: `m-${ID.recording}`, title: 'Design review 2024-03-06 14-00', meetingId: null },
    ]);
  });

  it('keeps the plan and every change when the run is refused', async () => {
    const store = await scanned();
    bridge.refuse('import_run', 'That import is no longer available. Choose the folder again.');
    const weekly = store.folder.plan!.groups.find((g) => g.note === ID.note)!;
    store.folder.setTitle(weekly, 'Renamed');
    store.folder.leaveOut(store.folder.plan!.groups.find((g) => g.note === ID.planning)!);
    await store.folder.run();
    expect(store.folder.stage).toBe('plan');
    expect(store.folder.runError).toBe('That import is no longer available. Choose the folder again.');
    expect(store.folder.titleOf(weekly)).toBe('Renamed');
    expect(store.folder.plan!.groups).toHaveLength(4);
  });

  it('says so when the meeting to rename cannot be told apart, and renames nothing', async () => {
    const store = await scanned({
      import_run: report(),
      // Two imports of that title at that start.
      list_meetings: [imported('01M1', 'Weekly sync', WEEKLY_AT + 1), imported('01M2', 'Weekly sync', WEEKLY_AT + 2)],
    });
    store.folder.setTitle(store.folder.plan!.groups.find((g) => g.note === ID.note)!, 'Renamed');
    await store.folder.run();
    expect(bridge.callsOf('rename_meeting')).toEqual([]);
    expect(store.folder.editFailures).toEqual([{ title: 'Renamed', sentence: EDIT_NOT_FOUND }]);
  });

  it('tells after the run which files were left out and why, and what waits to be transcribed', async () => {
    const store = await scanned({
      import_run: report({ skipped: 2, turns: 14, peopleNames: 3, keptSummaries: 1, pendingAudio: 2, queued: 1 }),
      list_meetings: [],
    });
    await store.folder.run();
    render(RunOutcome, { props: { store: store.folder, transcriptions: store.watch.transcriptions } });
    const figures = screen.getAllByRole('listitem').map((item) => item.textContent?.replace(/\s+/g, ' ').trim());
    expect(figures).toEqual(
      expect.arrayContaining([
        '14 turns of transcript',
        '1 meeting kept the summary written in Orvek; the notes did not replace it',
        '3 speaker names from the files',
        '2 files left out',
        '1 recording sent to be transcribed, one after another; 1 recording could not be brought in',
      ]),
    );
    const leftOut = within(screen.getByRole('list', { name: 'Left out' }));
    expect(leftOut.getAllByRole('listitem').map((item) => item.textContent?.replace(/\s+/g, ' ').trim())).toEqual([
      'Weekly sync.srt The same as Weekly sync copy.srt',
      'broken.json Could not be read: the JSON could not be read (line 2, column 0)',
    ]);
  });

  it('brings back what was left out where the plan had it', async () => {
    const store = await scanned();
    const before = store.folder.plan;
    store.folder.leaveOut(store.folder.plan!.groups.find((g) => g.note === ID.note)!);
    store.folder.leaveOutFile(ID.recording, 'Design review.wav');
    expect(store.folder.plan!.groups).toHaveLength(3);
    for (const entry of [...store.folder.leftOut]) store.folder.bringBack(entry);
    expect(store.folder.overrides).toEqual([]);
    expect(store.folder.plan).toEqual(before);
  });
});

// Two recordings chosen: the first of a type the back end refuses, the
// second brought in as meeting 01MB.
const refused = 'This file type cannot be imported. Use a WAV, MP3, M4A, FLAC or OGG file.';
function twoChosen(): FakeBridge {
  return new FakeBridge({
    pick_audio_files: ['/home/ann/a.opus', '/home/ann/b.m4a'],
    import_recording: ({ path }: Record<string, unknown>) => {
      if (path === '/home/ann/a.opus') throw new Refusal(refused);
      return '01MB';
    },
    get_meeting: { meeting: imported('01MB', 'b', 1), error: null },
  });
}

describe('recordings brought in one by one', () => {
  it('imports each chosen file, keeps a refusal beside its file, and follows the others to their meeting', async () => {
    bridge = twoChosen();
    const store = new ImportStore();
    store.start();
    await store.recordings.importChosen();
    expect(bridge.callsOf('import_recording')).toEqual([{ path: '/home/ann/a.opus' }, { path: '/home/ann/b.m4a' }]);
    const byPath = () => Object.fromEntries(store.recordings.imports.map((r) => [r.path, r]));
    expect(byPath()['/home/ann/a.opus']).toEqual({ path: '/home/ann/a.opus', error: refused, meetingId: null });
    expect(byPath()['/home/ann/b.m4a']).toEqual({ path: '/home/ann/b.m4a', meetingId: '01MB', error: null });
    expect(store.watch.transcriptions).toEqual({ '01MB': { status: 'processing', stage: 'queued', fraction: null, failure: null } });

    bridge.emit('pipeline://progress', { id: '01MB', stage: 'transcribe', fraction: 0.4 });
    bridge.emit('pipeline://progress', { id: 'someone-else', stage: 'store', fraction: 1 });
    expect(Object.keys(store.watch.transcriptions)).toEqual(['01MB']);
    expect(store.watch.transcriptions['01MB']).toMatchObject({ stage: 'transcribe', fraction: 0.4 });
    bridge.emit('meeting://updated', { id: '01MB' });
    await settle();
    expect(store.watch.transcriptions['01MB']).toEqual({ status: 'ready', stage: null, fraction: null, failure: null });
    store.stop();
  });

  it('shows the picker’s refusal where the person asked for it', async () => {
    bridge = new FakeBridge().refuse('pick_audio_files', 'The file picker could not be opened.');
    const store = new ImportStore();
    await store.recordings.importChosen();
    expect(store.recordings.error).toBe('The file picker could not be opened.');
    expect(store.recordings.picking).toBe(false);
  });
});

describe('the import page', () => {
  it('lists under the recordings brought in only those it took, and says beside Choose recordings why one was refused', async () => {
    bridge = twoChosen();
    const store = new ImportStore();
    const view = render(ImportPage, { props: { store, library: new CollectionsStore() } });
    await fireEvent.click(screen.getByRole('button', { name: 'Choose recordings…' }));
    await settle();
    const list = screen.getByRole('region', { name: 'Recordings brought in' });
    expect(within(list).getAllByRole('listitem').map((item) => item.dataset.recording)).toEqual(['b.m4a']);
    expect(list).not.toHaveTextContent('a.opus');
    const way = screen.getByRole('region', { name: 'Recordings' });
    expect(within(way).getByRole('alert')).toHaveTextContent(`a.opus: ${refused}`);

    // The next choice that works leaves the earlier refusal behind; what was
    // brought in stays listed.
    bridge.on('pick_audio_files', ['/home/ann/c.m4a']);
    bridge.on('import_recording', ({ path }: Record<string, unknown>) => {
      if (path === '/home/ann/a.opus') throw new Refusal(refused);
      return '01MC';
    });
    await fireEvent.click(screen.getByRole('button', { name: 'Choose recordings…' }));
    await settle();
    expect(within(way).queryByRole('alert')).toBeNull();
    expect(within(list).getAllByRole('listitem').map((item) => item.dataset.recording)).toEqual(['c.m4a', 'b.m4a']);

    // Nothing brought in: no list of what was.
    bridge.on('pick_audio_files', ['/home/ann/a.opus']);
    view.unmount();
    const alone = new ImportStore();
    render(ImportPage, { props: { store: alone, library: new CollectionsStore() } });
    await fireEvent.click(screen.getByRole('button', { name: 'Choose recordings…' }));
    await settle();
    expect(screen.queryByRole('heading', { name: 'Recordings brought in' })).toBeNull();
    expect(screen.getByRole('alert')).toHaveTextContent(`a.opus: ${refused}`);
    store.stop();
    alone.stop();
  });

  it('offers two ways in, then a plan to correct, and keeps a refused run’s sentence by its button', async () => {
    const store = await scanned();
    store.folder.stage = 'choose';
    const library = new CollectionsStore();
    const view = render(ImportPage, { props: { store, library } });
    expect(screen.getByRole('button', { name: 'Choose recordings…' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Choose a folder…' })).toBeInTheDocument();

    store.folder.stage = 'plan';
    await settle();
    const meetings = screen.getByRole('list', { name: 'Meetings to import' });
    expect(within(meetings).getAllByRole('heading', { level: 3 }).map((h) => h.textContent)).toEqual([
      'Planning',
      '14-30 Standup',
      'Weekly sync',
      'Design review 2024-03-06 14-00',
      'Weekly sync copy',
    ]);
    // The copy of the transcript the scan kept, and the unreadable file, with why.
    expect(screen.getByText(`The same as Weekly sync copy.srt`)).toBeInTheDocument();
    expect(screen.getByText('Could not be read: the JSON could not be read (line 2, column 0)')).toBeInTheDocument();

    await fireEvent.click(screen.getByRole('button', { name: 'Leave out Planning' }));
    expect(screen.getByRole('button', { name: 'Import 4 meetings' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Bring back Planning' })).toBeInTheDocument();

    await fireEvent.click(screen.getByRole('button', { name: 'Change the title of Weekly sync' }));
    const field = screen.getByRole('textbox', { name: 'Title of the meeting' });
    await fireEvent.input(field, { target: { value: 'Weekly sync with Ann' } });
    await fireEvent.submit(field.closest('form')!);
    expect(screen.getByRole('heading', { name: 'Weekly sync with Ann' })).toBeInTheDocument();

    bridge.refuse('import_run', 'An update is installing, try again in a minute.');
    await fireEvent.click(screen.getByRole('button', { name: 'Import 4 meetings' }));
    await settle();
    expect(screen.getByRole('alert')).toHaveTextContent('An update is installing, try again in a minute.');
    expect(screen.getByRole('heading', { name: 'Weekly sync with Ann' })).toBeInTheDocument();
    view.unmount();
    store.stop();
  });

  it('names every meeting the run could not make with its sentence, and the ones it made', async () => {
    const store = await scanned({
      import_run: report({
        created: 3,
        failures: [{ key: `m-${ID.recording}`, error: 'The file could not be found.' }],
      }),
      list_meetings: [imported('01M1', 'Weekly sync', WEEKLY_AT)],
      get_meeting: { meeting: imported('01M1', 'Weekly sync', WEEKLY_AT), error: null },
    });
    await store.folder.run();
    const view = render(ImportPage, { props: { store, library: new CollectionsStore() } });
    await settle();
    expect(screen.getByText('3 meetings made')).toBeInTheDocument();
    const failed = screen.getByText('Design review 2024-03-06 14-00').closest('li')!;
    expect(within(failed).getByRole('alert')).toHaveTextContent('The file could not be found.');
    expect(screen.getByRole('link', { name: 'Open Weekly sync' })).toHaveAttribute('href', '#/meetings/01M1');
    view.unmount();
    store.stop();
  });
});
