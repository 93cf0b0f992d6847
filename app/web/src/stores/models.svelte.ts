// The speech models: the program's overview of them, downloads with their
// progress from "models://progress", choosing a model for a task and
// removing one. The models page and first run's models step read it.
import type {
  ModelOption,
  ModelProgress,
  ModelState,
  ModelTask,
  ModelsOverview,
  TaskModels,
} from '../bridge/types/models';
import { on } from '../bridge/events';
import { errorText, invoke } from '../bridge/invoke';
import { type SaveAnswer, SettingSaves } from '../lib/setting_saves.svelte';

// Only for a failed event that carries no sentence of its own.
const DOWNLOAD_STOPPED = 'The download stopped. Try again.';

// The key under which a task's own action (back to the recommended model)
// shows as acting.
export function taskKey(task: ModelTask): string {
  return `task:${task}`;
}

// A task a model can be chosen for, and where it stands in it.
interface ModelRole {
  task: ModelTask;
  title: string;
  // The task's choice names it, directly or as the recommended model.
  chosen: boolean;
  // The task uses it now (it may differ from the choice, see the task's
  // fallback reason).
  inUse: boolean;
}

// A model once, whether it is a task's option (possibly of several tasks)
// or one every install needs.
export interface ModelEntry {
  id: string;
  name: string;
  description: string;
  // Null when Orvek does not download it.
  sizeBytes: number | null;
  license: string;
  state: ModelState;
  // From 0 to 1 while downloading, as the last event (or the overview) said.
  progress: number | null;
  reason: string | null;
  downloadable: boolean;
  removable: boolean;
  // Set for a model every install needs: what it does.
  purpose: string | null;
  // Relative ratings of the choosable models (higher is more accurate,
  // faster) and where each runs; null for a model every install needs.
  quality: number | null;
  speed: number | null;
  runsOn: ModelOption['runsOn'] | null;
  roles: ModelRole[];
}

function rolesOf(id: string, tasks: TaskModels[]): ModelRole[] {
  return tasks
    .filter((task) => task.options.some((option) => option.id === id))
    .map((task) => ({
      task: task.task,
      title: task.title,
      chosen: task.chosen === id || (task.chosen === 'recommended' && task.recommended === id),
      inUse: task.effective === id,
    }));
}

function entriesOf(overview: ModelsOverview | null, downloads: Record<string, number>): ModelEntry[] {
  if (!overview) return [];
  // A pinned model reads like an option no task chooses.
  const models = [
    ...overview.tasks.flatMap((task) => task.options.map((option) => ({ ...option, purpose: null }))),
    ...overview.pinned.map((model) => ({
      ...model,
      quality: null,
      speed: null,
      runsOn: null,
      description: '',
      reason: null,
      downloadable: model.state === 'not_installed',
      removable: false,
    })),
  ];
  const entries: ModelEntry[] = [];
  const seen = new Set<string>();
  for (const model of models) {
    if (seen.has(model.id)) continue;
    seen.add(model.id);
    // An event may be newer than the overview.
    const downloading = model.id in downloads;
    entries.push({
      id: model.id,
      name: model.name,
      description: model.description,
      sizeBytes: model.sizeBytes,
      license: model.license,
      state: downloading ? 'downloading' : model.state,
      progress: downloading ? (downloads[model.id] ?? 0) : model.progress,
      reason: downloading ? null : model.reason,
      downloadable: model.downloadable && !downloading,
      removable: model.removable && !downloading,
      purpose: model.purpose,
      quality: model.quality,
      speed: model.speed,
      runsOn: model.runsOn,
      roles: rolesOf(model.id, overview.tasks),
    });
  }
  return entries;
}

// What a new install needs before its first meeting: the models every
// install has, and the speech model meetings and dictation use (or would
// use once downloaded).
function defaultSetOf(overview: ModelsOverview | null, entries: ModelEntry[]): ModelEntry[] {
  if (!overview) return [];
  const byId = new Map(entries.map((entry) => [entry.id, entry]));
  const ids: string[] = [];
  for (const task of overview.tasks) {
    if (task.task === 'summaries') continue;
    const speech = [task.effective, task.recommended].find(
      (id) => id !== null && byId.get(id)?.sizeBytes != null,
    );
    if (speech && !ids.includes(speech)) ids.push(speech);
  }
  for (const model of overview.pinned) if (!ids.includes(model.id)) ids.push(model.id);
  return ids.map((id) => byId.get(id)).filter((entry): entry is ModelEntry => entry !== undefined);
}

// The back end's sentence for a download that could not reach the models'
// address ("{name} could not be downloaded. Check the internet connection
// and try again.").
const UNREACHABLE_TAIL = ' could not be downloaded. Check the internet connection and try again.';
export const DEFAULTS_UNREACHABLE =
  'The speech models could not be downloaded. Check the internet connection and try again.';

// What went wrong with the default set's downloads, said once: one model's
// sentence as it is, several unreachable models as one sentence, and each
// other sentence once.
export function defaultFailureOf(entries: ModelEntry[], failures: Record<string, string>): string | null {
  const sentences = entries.map((entry) => failures[entry.id]).filter((sentence) => sentence !== undefined);
  if (sentences.length === 0) return null;
  if (sentences.length === 1) return sentences[0]!;
  const unreachable = sentences.filter((sentence) => sentence.endsWith(UNREACHABLE_TAIL));
  const others = [...new Set(sentences.filter((sentence) => !sentence.endsWith(UNREACHABLE_TAIL)))];
  return [...(unreachable.length > 0 ? [DEFAULTS_UNREACHABLE] : []), ...others].join(' ');
}

// A model a meeting's transcription can use as it is: on this computer, or
// run outside Orvek.
const AT_HAND: ModelState[] = ['installed', 'external'];

// Whether a recording made now would wait for models: the speech model
// meetings use (or would use once downloaded), or a model every install
// needs, is not on this computer. Not until the overview was read.
export function meetingModelsMissing(overview: ModelsOverview | null): boolean {
  if (!overview) return false;
  const task = overview.tasks.find((entry) => entry.task === 'transcription');
  const id = task?.effective ?? task?.recommended ?? null;
  const speech = task?.options.find((option) => option.id === id);
  if (!speech || !AT_HAND.includes(speech.state)) return true;
  return overview.pinned.some((model) => !AT_HAND.includes(model.state));
}

// A task's choice: a model's id, or "recommended".
interface ModelChoice {
  task: ModelTask;
  id: string;
}

// A choice's answer, with the ticket it was sent under.
interface ChoiceAnswer {
  ticket: number;
  overview: ModelsOverview;
}

// The pipeline's stages that run with the speech models loaded.
const MODELS_IN_USE = new Set(['transcribe', 'speakers', 'store']);

export class ModelsStore {
  overview = $state<ModelsOverview | null>(null);
  loadError = $state<string | null>(null);
  // The fraction of each download under way, from its events.
  downloads = $state<Record<string, number>>({});
  // A download's failure or refusal, per model, until its next try: the
  // overview afterwards says only that the model is not installed.
  failures = $state<Record<string, string>>({});
  // The refusal of choosing or removing a model, per model.
  refusals = $state<Record<string, string>>({});
  // The refusal of going back to a task's recommended model, per task.
  taskRefusals = $state<Partial<Record<ModelTask, string>>>({});
  // Models (and tasks, by `taskKey`) with a command in flight, whose
  // buttons wait for it.
  acting = $state<Record<string, boolean>>({});

  entries = $derived(entriesOf(this.overview, this.downloads));
  defaultSet = $derived(defaultSetOf(this.overview, this.entries));
  defaultTotalBytes = $derived(this.defaultSet.reduce((sum, entry) => sum + (entry.sizeBytes ?? 0), 0));
  defaultMissing = $derived(this.defaultSet.filter((entry) => entry.state !== 'installed'));
  defaultFailure = $derived(defaultFailureOf(this.defaultSet, this.failures));
  meetingsWait = $derived(meetingModelsMissing(this.overview));
  // The share of the default set on disk, while any of it downloads.
  defaultProgress = $derived.by(() => {
    if (!this.defaultSet.some((entry) => entry.state === 'downloading') || this.defaultTotalBytes === 0) return null;
    let done = 0;
    for (const entry of this.defaultSet) {
      const size = entry.sizeBytes ?? 0;
      if (entry.state === 'installed') done += size;
      else if (entry.state === 'downloading') done += size * (entry.progress ?? 0);
    }
    return done / this.defaultTotalBytes;
  });

  // Answers can overtake each other (a download's answer may come after
  // the event that ended it): only a view asked for later than the one
  // shown replaces it.
  private asked = 0;
  private shown = 0;
  // Choices are saved as every other setting is (see SettingSaves): one after
  // another, a task's newer choice taking the place of one still waiting, so
  // the back end ends on the last press; their overview is shown once no
  // choice is left to go, so a model's button does not flip back to an older
  // press meanwhile.
  private choices = new SettingSaves<ModelTask, ModelChoice, ChoiceAnswer>(
    async (choice) => {
      const ticket = ++this.asked;
      return { ticket, overview: await invoke('models_choose', { task: choice.task, id: choice.id }) };
    },
    (answer) => this.tookChoice(answer),
    errorText,
  );
  private choiceAnswer: ChoiceAnswer | null = null;
  private unsubscribe: (() => void) | null = null;
  // The meetings whose transcription had the overview read again.
  private readFor = new Set<string>();

  // Reads the overview, and listens to downloads for as long as the store
  // lives, so a download's end is known even after its page was left. Models
  // put in the folder from outside send no event of their own; a meeting's
  // transcription getting past loading them shows they are there, so the
  // overview is read again then (once per meeting) while it says they are
  // missing.
  start(): void {
    void this.load();
    if (this.unsubscribe) return;
    const stops = [
      on('models://progress', (progress) => this.onProgress(progress)),
      on('pipeline://progress', ({ id, stage }) => {
        if (!this.meetingsWait || !MODELS_IN_USE.has(stage) || this.readFor.has(id)) return;
        this.readFor.add(id);
        void this.load();
      }),
    ];
    this.unsubscribe = () => {
      for (const stop of stops) stop();
    };
  }

  // The window's store is started once and kept for the window's life, so
  // only a test, which makes stores of its own, ends one.
  stop(): void {
    this.unsubscribe?.();
    this.unsubscribe = null;
  }

  async load(): Promise<void> {
    const ticket = ++this.asked;
    try {
      this.show(ticket, await invoke('models_overview'));
      this.loadError = null;
    } catch (error) {
      this.loadError = errorText(error);
    }
  }

  async download(id: string): Promise<void> {
    delete this.failures[id];
    this.downloads[id] = 0;
    await this.act(id, () => invoke('models_download', { id }), (sentence) => {
      delete this.downloads[id];
      this.failures[id] = sentence;
    });
  }

  // Starts every download the default set still needs; they run side by side.
  async downloadDefaults(): Promise<void> {
    const wanted = this.defaultSet.filter((entry) => entry.state === 'not_installed');
    await Promise.all(wanted.map((entry) => this.download(entry.id)));
  }

  async choose(task: ModelTask, id: string): Promise<void> {
    delete this.refusals[id];
    await this.saveChoice(id, { task, id });
  }

  async chooseRecommended(task: ModelTask): Promise<void> {
    delete this.taskRefusals[task];
    await this.saveChoice(taskKey(task), { task, id: 'recommended' });
  }

  async remove(id: string): Promise<void> {
    delete this.refusals[id];
    await this.act(id, () => invoke('models_remove', { id }), (sentence) => {
      this.refusals[id] = sentence;
    });
  }

  // One command that answers a new overview, with `key` (a model id, or a
  // task's key) acting while it runs.
  private async act(
    key: string,
    command: () => Promise<ModelsOverview>,
    refused: (sentence: string) => void,
  ): Promise<void> {
    const ticket = ++this.asked;
    this.acting[key] = true;
    try {
      this.show(ticket, await command());
    } catch (error) {
      refused(errorText(error));
    } finally {
      delete this.acting[key];
    }
  }

  private async saveChoice(key: string, choice: ModelChoice): Promise<void> {
    this.acting[key] = true;
    try {
      await this.choices.change([choice.task], choice);
    } finally {
      delete this.acting[key];
    }
  }

  private tookChoice({ patch, result, settled, last }: SaveAnswer<ModelTask, ModelChoice, ChoiceAnswer>): void {
    if (result.ok) this.choiceAnswer = result.value;
    // A task with a newer choice waiting hears that one's answer.
    else if (settled.length > 0) {
      if (patch.id === 'recommended') this.taskRefusals[patch.task] = result.refusal;
      else this.refusals[patch.id] = result.refusal;
    }
    if (!last || !this.choiceAnswer) return;
    this.show(this.choiceAnswer.ticket, this.choiceAnswer.overview);
    this.choiceAnswer = null;
  }

  private show(ticket: number, overview: ModelsOverview): void {
    if (ticket < this.shown) return;
    this.shown = ticket;
    this.overview = overview;
    // A model installed since its failure (by a download of another window,
    // or by a meeting's transcription, which fetches what it needs) no
    // longer failed.
    const installed = [...overview.tasks.flatMap((task) => task.options), ...overview.pinned]
      .filter((model) => model.state === 'installed')
      .map((model) => model.id);
    for (const id of installed) if (id in this.failures) delete this.failures[id];
  }

  private onProgress(progress: ModelProgress): void {
    if (progress.state === 'downloading') {
      // Another attempt under way: the last one's outcome no longer holds.
      if (progress.id in this.failures) delete this.failures[progress.id];
      this.downloads[progress.id] = progress.fraction ?? 0;
      return;
    }
    delete this.downloads[progress.id];
    if (progress.state === 'failed') this.failures[progress.id] = progress.error ?? DOWNLOAD_STOPPED;
    else delete this.failures[progress.id];
    void this.load();
  }
}

export const models = new ModelsStore();
