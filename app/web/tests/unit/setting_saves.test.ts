// Every settings store keeps the last of several quick changes, whatever
// order the back end's answers would come in.
import { afterEach, describe, expect, it } from 'vitest';
import type { DetectSettingsPatch } from '../../src/bridge/types/detect';
import type { DictationPatch } from '../../src/bridge/types/dictation';
import type { SettingsPatch } from '../../src/bridge/types/shell';
import type { RecordingsMode } from '../../src/bridge/types/sync';
import { DetectSettingsStore } from '../../src/stores/detect_settings.svelte';
import { DictationStore } from '../../src/stores/dictation.svelte';
import { ModelsStore } from '../../src/stores/models.svelte';
import { SettingsStore } from '../../src/stores/settings.svelte';
import { SyncStore } from '../../src/stores/sync.svelte';
import { TemplatesStore } from '../../src/stores/templates.svelte';
import { settingsView as detectView } from './detect_settings_fixtures';
import { dictationState, dictationView } from './dictation_fixtures';
import { FakeBridge, answerInOrder, answerNewestFirst, holdAnswers } from './fake_bridge';
import { PARAKEET, SMALL, overviewFixture } from './models_fixture';
import { settingsView } from './settings_fixtures';
import { folderOverview } from './sync_fixtures';

// A back end that stores each change as it comes and holds its answer
// until the test lets it go.
class HeldBackEnd {
  readonly bridge = new FakeBridge();
  private held: (() => void)[] = [];

  hold(cmd: string, take: (args: Record<string, unknown>) => unknown): this {
    this.held = holdAnswers(this.bridge, cmd, take);
    return this;
  }

  // Stores each change only as it is answered, as commands the back end
  // runs side by side take effect in the order they end.
  holdUntilAnswered(cmd: string, take: (args: Record<string, unknown>) => unknown): this {
    const held: (() => void)[] = [];
    this.bridge.on(cmd, (args: Record<string, unknown>) => new Promise((resolve) => held.push(() => resolve(take(args)))));
    this.held = held;
    return this;
  }

  answerNewestFirst(): Promise<void> {
    return answerNewestFirst(this.held);
  }

  answerInOrder(after: () => void): Promise<void> {
    return answerInOrder(this.held, after);
  }
}

interface StoreCase {
  name: string;
  // Builds the store on the back end; gives the quick change and what the
  // store shows and the back end stored.
  make(backEnd: HeldBackEnd): Promise<{
    change(value: string): Promise<unknown>;
    shown(): unknown;
    stored(): unknown;
  }>;
  values: string[];
}

const CASES: StoreCase[] = [
  {
    name: 'general',
    values: ['Desk', 'Den', 'Attic', 'Loft'],
    async make(backEnd) {
      let view = settingsView();
      backEnd.bridge.on('get_settings', () => view);
      backEnd.hold('set_settings', (args) => (view = { ...view, ...(args.patch as SettingsPatch) }));
      const store = new SettingsStore();
      await store.load();
      return {
        change: (deviceName) => store.change({ deviceName }),
        shown: () => store.saved('deviceName'),
        stored: () => view.deviceName,
      };
    },
  },
  {
    name: 'dictation',
    values: ['m5', 'h1', 'always', 'off'],
    async make(backEnd) {
      let view = dictationView();
      backEnd.bridge.on('get_dictation_settings', () => view).on('dictation_status', dictationState());
      backEnd.bridge.on('check_dictation_shortcut', { error: null, canonical: null, display: null, taken: false, conflict: null });
      backEnd.hold('set_dictation_settings', (args) => (view = { ...view, ...(args.patch as DictationPatch) }));
      const store = new DictationStore();
      await store.load();
      return {
        change: (keepWarm) => store.change('keepWarm', { keepWarm: keepWarm as DictationPatch['keepWarm'] }),
        shown: () => store.view?.keepWarm,
        stored: () => view.keepWarm,
      };
    },
  },
  {
    name: 'call detection',
    values: ['5', '10', '15', '20'],
    async make(backEnd) {
      let view = detectView();
      backEnd.bridge.on('get_detect_settings', () => view);
      backEnd.hold('set_detect_settings', (args) => {
        const patch = args.patch as DetectSettingsPatch;
        return (view = { ...view, alwaysOn: { ...view.alwaysOn, ...patch.alwaysOn } });
      });
      const store = new DetectSettingsStore();
      await store.load();
      return {
        change: (minutes) =>
          store.change('alwaysOn.splitAfterMin', { alwaysOn: { splitAfterMin: Number(minutes) } }),
        shown: () => store.view?.alwaysOn.splitAfterMin,
        stored: () => view.alwaysOn.splitAfterMin,
      };
    },
  },
  {
    name: 'sync',
    values: ['auto', 'off', 'auto', 'on_demand'],
    async make(backEnd) {
      let view = folderOverview();
      backEnd.bridge.on('sync_overview', () => view);
      backEnd.hold('sync_set_recordings_mode', (args) => {
        view = { ...view, recordings: { ...view.recordings, mode: args.mode as RecordingsMode } };
        return view;
      });
      const store = new SyncStore();
      await store.loadOverview();
      return {
        change: (mode) => store.setRecordingsMode(mode as RecordingsMode),
        shown: () => store.chosen.mode ?? store.overview?.recordings.mode,
        stored: () => view.recordings.mode,
      };
    },
  },
  {
    name: 'default template',
    values: ['brief', 'minutes', 'actions', 'sales'],
    async make(backEnd) {
      let chosen = 'automatic';
      backEnd.bridge.on('list_templates', []).on('get_default_template', () => chosen);
      backEnd.hold('set_default_template', (args) => (chosen = args.id as string));
      const store = new TemplatesStore();
      await store.load();
      return { change: (id) => store.setDefault(id), shown: () => store.defaultId, stored: () => chosen };
    },
  },
  {
    name: 'speech model',
    values: ['recommended', SMALL, PARAKEET, SMALL],
    async make(backEnd) {
      let chosen = 'recommended';
      const view = () => overviewFixture((overview) => (overview.tasks[1]!.chosen = chosen));
      backEnd.bridge.on('models_overview', view);
      backEnd.holdUntilAnswered('models_choose', (args) => ((chosen = args.id as string), view()));
      const store = new ModelsStore();
      await store.load();
      const choose = (id: string) => (id === 'recommended' ? store.chooseRecommended('dictation') : store.choose('dictation', id));
      return {
        change: choose,
        shown: () => store.overview?.tasks.find((task) => task.task === 'dictation')?.chosen,
        stored: () => chosen,
      };
    },
  },
];

const asShown = (value: unknown) => (typeof value === 'number' ? String(value) : value);

let backEnd: HeldBackEnd;
afterEach(() => backEnd.bridge.uninstall());

describe('a settings store given four quick changes', () => {
  it.each(CASES)('$name: shows and keeps the last, whatever order the answers come in', async ({ make, values }) => {
    backEnd = new HeldBackEnd();
    const store = await make(backEnd);
    const done = values.map((value) => store.change(value));
    await backEnd.answerNewestFirst();
    await Promise.all(done);
    const last = values.at(-1)!;
    expect(asShown(store.stored())).toBe(last);
    expect(asShown(store.shown())).toBe(last);
  });
});

// A control shows the person's press itself until the store has an answer
// for it; what the store shows meanwhile must never be the older press. (The
// general fields read the saved value again only on their own setting's
// answer, so what `saved` gives between answers is not on the screen.)
describe('a settings store given two quick changes answered in order', () => {
  it.each(CASES.filter(({ name }) => name !== 'general'))('$name: never shows the older press while the last is on its way', async ({ make, values }) => {
    backEnd = new HeldBackEnd();
    const store = await make(backEnd);
    const [older, last] = values.slice(-2);
    const done = [store.change(older!), store.change(last!)];
    await backEnd.answerInOrder(() => expect(asShown(store.shown())).not.toBe(older));
    await Promise.all(done);
    expect(asShown(store.stored())).toBe(last);
  });
});
