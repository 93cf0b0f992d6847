import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { ModelsOverview } from '../../src/bridge/types/models';
import {
  DEFAULTS_UNREACHABLE,
  defaultFailureOf,
  meetingModelsMissing,
  ModelsStore,
  type ModelEntry,
} from '../../src/stores/models.svelte';
import { FakeBridge, settle } from './fake_bridge';
import { freshOverview, overviewFixture, PARAKEET, SMALL } from './models_fixture';

const UNREACHABLE = 'Parakeet TDT 110M could not be downloaded. Check the internet connection and try again.';

function downloadingOverview(id: string): ModelsOverview {
  return overviewFixture((overview) => {
    for (const option of overview.tasks.flatMap((task) => task.options))
      if (option.id === id) Object.assign(option, { state: 'downloading', progress: 0, downloadable: false, reason: null });
  });
}

let bridge: FakeBridge;
let store: ModelsStore;

beforeEach(() => {
  bridge = new FakeBridge({ models_overview: () => overviewFixture() });
  store = new ModelsStore();
  store.start();
});

afterEach(() => {
  store.stop();
  bridge.uninstall();
});

const entry = (id: string) => store.entries.find((e) => e.id === id)!;

describe('the models list', () => {
  it('lists each model once with every task it serves and whether that task chose it', async () => {
    await store.load();
    expect(store.entries.map((e) => e.id)).toEqual([
      PARAKEET,
      'qwen3-asr-1.7b',
      SMALL,
      'qwen2.5:7b',
      'qwen2.5:14b',
      'silero-vad',
      'pyannote-seg-3.0',
      'titanet-large',
    ]);
    // Both speech tasks chose "recommended", which names Parakeet 0.6B here.
    expect(entry(PARAKEET).roles).toEqual([
      { task: 'transcription', title: 'Meeting transcripts', chosen: true, inUse: true },
      { task: 'dictation', title: 'Dictation', chosen: true, inUse: true },
    ]);
    expect(entry(SMALL).roles.map((r) => r.chosen)).toEqual([false, false]);
    expect(entry('titanet-large')).toMatchObject({ purpose: expect.stringContaining('voiceprints'), removable: false });
  });

  it('keeps the last list and says why when the overview cannot be read', async () => {
    await store.load();
    bridge.refuse('models_overview', 'Something went wrong in the app. Try again.');
    await store.load();
    expect(store.loadError).toBe('Something went wrong in the app. Try again.');
    expect(store.entries).toHaveLength(8);
  });
});

describe('a download', () => {
  it('follows its events and keeps its failure on the model until the next try', async () => {
    bridge.on('models_download', () => downloadingOverview(SMALL));
    await store.load();
    await store.download(SMALL);
    expect(entry(SMALL)).toMatchObject({ state: 'downloading', progress: 0, downloadable: false });

    bridge.emit('models://progress', { id: SMALL, fraction: 0.25, state: 'downloading', error: null });
    expect(entry(SMALL).progress).toBe(0.25);

    // The program's view afterwards says only "not installed".
    bridge.emit('models://progress', { id: SMALL, fraction: 0.25, state: 'failed', error: UNREACHABLE });
    await settle();
    expect(entry(SMALL)).toMatchObject({ state: 'not_installed', downloadable: true });
    expect(store.failures[SMALL]).toBe(UNREACHABLE);
    await store.load();
    expect(store.failures[SMALL]).toBe(UNREACHABLE);

    // The next try starts clean.
    void store.download(SMALL);
    expect(store.failures[SMALL]).toBeUndefined();
  });

  it('shows a refusal on the model and leaves no progress behind', async () => {
    bridge.refuse('models_download', 'Parakeet TDT 110M is already downloading.');
    await store.load();
    await store.download(SMALL);
    expect(store.failures[SMALL]).toBe('Parakeet TDT 110M is already downloading.');
    expect(entry(SMALL).state).toBe('not_installed');
  });

  it('is not shown as downloading again when its answer comes after the event that ended it', async () => {
    let answer: (overview: ModelsOverview) => void = () => {};
    bridge.on('models_download', () => new Promise<ModelsOverview>((done) => (answer = done)));
    await store.load();
    const started = store.download(SMALL);
    await settle();
    bridge.emit('models://progress', { id: SMALL, fraction: 0, state: 'failed', error: UNREACHABLE });
    await settle();
    answer(downloadingOverview(SMALL));
    await started;
    expect(entry(SMALL).state).toBe('not_installed');
    expect(store.failures[SMALL]).toBe(UNREACHABLE);
  });

  it('clears an earlier failure once the model is installed', async () => {
    await store.load();
    const reads = bridge.callsOf('models_overview').length;
    store.failures[SMALL] = UNREACHABLE;
    bridge.emit('models://progress', { id: SMALL, fraction: 1, state: 'installed', error: null });
    expect(store.failures[SMALL]).toBeUndefined();
    expect(bridge.callsOf('models_overview')).toHaveLength(reads + 1);
  });

  // A later attempt may be another window's, or a meeting's transcription
  // fetching what it needs, which sends no events of its own.
  it('drops an earlier failure once another attempt starts or the model shows installed', async () => {
    await store.load();
    store.failures[SMALL] = UNREACHABLE;
    bridge.emit('models://progress', { id: SMALL, fraction: 0, state: 'downloading', error: null });
    expect(store.failures[SMALL]).toBeUndefined();

    store.failures[SMALL] = UNREACHABLE;
    store.failures['qwen3-asr-1.7b'] = UNREACHABLE;
    bridge.on('models_overview', () =>
      overviewFixture((overview) => {
        for (const option of overview.tasks.flatMap((task) => task.options))
          if (option.id === SMALL) Object.assign(option, { state: 'installed', downloadable: false });
      }),
    );
    await store.load();
    expect(store.failures[SMALL]).toBeUndefined();
    expect(store.failures['qwen3-asr-1.7b']).toBe(UNREACHABLE);
  });

  it('stops following events once the store is dropped', async () => {
    await store.load();
    store.stop();
    bridge.emit('models://progress', { id: SMALL, fraction: 0.5, state: 'downloading', error: null });
    expect(entry(SMALL).state).toBe('not_installed');
  });
});

describe('choosing and removing', () => {
  it('sends the task and model and shows the view it answers', async () => {
    bridge.on('models_choose', () =>
      overviewFixture((overview) => {
        overview.tasks[1]!.chosen = SMALL;
      }),
    );
    await store.load();
    await store.choose('dictation', SMALL);
    expect(bridge.callsOf('models_choose')).toEqual([{ task: 'dictation', id: SMALL }]);
    expect(entry(SMALL).roles.find((r) => r.task === 'dictation')?.chosen).toBe(true);
  });

  it.each([
    ['choose', (s: ModelsStore) => s.choose('summaries', 'qwen2.5:7b'), 'models_choose', 'qwen2.5:7b',
      "Set up Orvek's AI source with your own AI server first, then pick its model here."],
    ['remove', (s: ModelsStore) => s.remove(PARAKEET), 'models_remove', PARAKEET,
      'Parakeet TDT 0.6B v2 is in use. Pick another model first, then remove it.'],
  ])('keeps a refused %s on its model, with the list unchanged', async (_what, act, command, id, sentence) => {
    bridge.refuse(command, sentence);
    await store.load();
    const before = store.overview;
    await act(store);
    expect(store.refusals[id]).toBe(sentence);
    expect(store.overview).toBe(before);
    expect(store.acting[id]).toBeUndefined();
  });

  it('keeps a refused return to the recommended model on its task', async () => {
    bridge.refuse('models_choose', 'The model choice could not be saved.');
    await store.load();
    await store.chooseRecommended('transcription');
    expect(bridge.callsOf('models_choose')).toEqual([{ task: 'transcription', id: 'recommended' }]);
    expect(store.taskRefusals.transcription).toBe('The model choice could not be saved.');
  });
});

describe('the default set', () => {
  it('is the speech model in use and the models every install needs, with their total size', async () => {
    bridge.on('models_overview', () => freshOverview());
    await store.load();
    expect(store.defaultSet.map((e) => e.id)).toEqual([PARAKEET, 'silero-vad', 'pyannote-seg-3.0', 'titanet-large']);
    expect(store.defaultTotalBytes).toBe(482440461 + 643854 + 6958444 + 101405493);
    expect(store.defaultMissing).toHaveLength(4);
    expect(store.defaultProgress).toBeNull();
  });

  it('downloads only what is missing and shows the share of the whole set on disk', async () => {
    bridge.on('models_overview', () =>
      overviewFixture((overview) => {
        overview.pinned[0]!.state = 'not_installed';
        overview.pinned[1]!.state = 'not_installed';
      }),
    );
    bridge.on('models_download', () => overviewFixture());
    await store.load();
    await store.downloadDefaults();
    expect(bridge.callsOf('models_download')).toEqual([{ id: 'silero-vad' }, { id: 'pyannote-seg-3.0' }]);

    bridge.emit('models://progress', { id: 'pyannote-seg-3.0', fraction: 0.5, state: 'downloading', error: null });
    const total = store.defaultTotalBytes;
    // Parakeet and TitaNet are in place, VAD just started, half of the segmentation model is in.
    expect(store.defaultProgress).toBeCloseTo((482440461 + 101405493 + 6958444 / 2) / total);
  });
});

describe('what went wrong with the default set', () => {
  const ids = ['a', 'b', 'c', 'd'];
  const entries = ids.map((id) => ({ id }) as ModelEntry);
  const unreachable = (name: string) => `${name} could not be downloaded. Check the internet connection and try again.`;
  const blocked =
    'Something on this PC stopped part of the app. On a work computer that is usually security software. Ask IT, then press Try again.';
  it.each([
    { failures: {}, said: null },
    { failures: { b: unreachable('Silero VAD') }, said: unreachable('Silero VAD') },
    {
      failures: { a: unreachable('A'), b: unreachable('B'), c: unreachable('C'), d: unreachable('D') },
      said: DEFAULTS_UNREACHABLE,
    },
    { failures: { a: blocked, b: blocked, c: unreachable('C') }, said: `${DEFAULTS_UNREACHABLE} ${blocked}` },
    // A model outside the set does not count.
    { failures: { other: unreachable('Other') }, said: null },
  ])('says it once: $said', ({ failures, said }) => {
    expect(defaultFailureOf(entries, failures as Record<string, string>)).toBe(said);
  });
});

describe('whether recordings wait for the models', () => {
  const transcription = (overview: ModelsOverview) => overview.tasks.find((task) => task.task === 'transcription')!;
  const speech = (overview: ModelsOverview) => transcription(overview).options.find((option) => option.id === PARAKEET)!;
  it.each([
    ['not before the overview is read', null, false],
    ['not with every model there', overviewFixture(), false],
    ['on a fresh computer', freshOverview(), true],
    ['when the speech model is missing', overviewFixture((o) => (speech(o).state = 'not_installed')), true],
    ['while it downloads', overviewFixture((o) => (speech(o).state = 'downloading')), true],
    ['when a model every install needs is missing', overviewFixture((o) => (o.pinned[0]!.state = 'not_installed')), true],
    ['not when the speech model runs outside Orvek', overviewFixture((o) => (speech(o).state = 'external')), false],
    [
      'by the recommended model while none is in use',
      overviewFixture((o) => (transcription(o).effective = null)),
      false,
    ],
    ['when no model is known at all', overviewFixture((o) => Object.assign(transcription(o), { effective: null, recommended: null })), true],
  ])('%s', (_, overview, waits) => {
    expect(meetingModelsMissing(overview)).toBe(waits);
  });
});

describe('models put in the folder from outside', () => {
  it('are seen once a meeting is transcribed with them, reading again once per meeting', async () => {
    let onDisk = freshOverview();
    bridge.on('models_overview', () => onDisk);
    await store.load();
    expect(store.meetingsWait).toBe(true);
    const readOnStart = bridge.callsOf('models_overview').length;
    // Stages before the models are loaded prove nothing.
    bridge.emit('pipeline://progress', { id: 'm1', stage: 'audio', fraction: 0.5 });
    await settle();
    expect(bridge.callsOf('models_overview')).toHaveLength(readOnStart);

    onDisk = overviewFixture();
    for (const fraction of [0.1, 0.2, 0.3]) bridge.emit('pipeline://progress', { id: 'm1', stage: 'transcribe', fraction });
    await settle();
    expect(bridge.callsOf('models_overview')).toHaveLength(readOnStart + 1);
    expect(store.meetingsWait).toBe(false);

    // With the models there, a transcription reads nothing more.
    bridge.emit('pipeline://progress', { id: 'm2', stage: 'transcribe', fraction: 0.1 });
    await settle();
    expect(bridge.callsOf('models_overview')).toHaveLength(readOnStart + 1);
  });
});
