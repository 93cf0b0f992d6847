// Dictation as the settings screen sees it: the settings in force, each
// change with the sentence of its refusal kept beside its field, the
// shortcut tried and saved, the permissions dictation needs, and the state
// of the take now ("dictation://state").
import { on } from '../bridge/events';
import { errorText, invoke } from '../bridge/invoke';
import { SettingSaves, SettledView } from '../lib/setting_saves.svelte';
import type {
  DictationPatch,
  DictationPermissionKind,
  DictationState,
  DictationView,
} from '../bridge/types/dictation';

// The fields a refusal is shown beside.
type DictationField =
  | 'enabled'
  | 'shortcut'
  | 'mode'
  | 'output'
  | 'pasteOnWorkPc'
  | 'restoreClipboard'
  | 'words'
  | 'keepWarm'
  | 'history'
  | 'skipInMeetings'
  | 'permissions'
  | 'take';

// The back end's sentence for a chord another program holds.
const takenSentence = (display: string) => `${display} is taken by another app.`;

const IDLE: DictationState = {
  seq: 0,
  phase: 'idle',
  level: 0,
  elapsedMs: 0,
  preview: null,
  message: null,
  output: null,
};

const FINISHED = new Set(['done', 'error', 'cancelled']);

export class DictationStore {
  view = $state.raw<DictationView | null>(null);
  loadError = $state<string | null>(null);
  errors = $state<Partial<Record<DictationField, string>>>({});
  // The warning that goes with the chord in force, when the desktop or
  // common apps use it too.
  conflict = $state<string | null>(null);

  state = $state.raw<DictationState>(IDLE);
  // The last take that ended, kept after the state goes back to idle.
  lastTake = $state.raw<DictationState | null>(null);
  readonly busy = $derived(this.state.phase === 'listening' || this.state.phase === 'transcribing');

  private unsubscribe: (() => void) | null = null;
  private saves = new SettingSaves<DictationField, DictationPatch, DictationView>(
    (patch) => invoke('set_dictation_settings', { patch }),
    (answer) => this.settled.take(answer, this),
    errorText,
  );
  private settled = new SettledView<DictationView>();

  // The fields whose change is on its way or waits to go.
  get saving(): Partial<Record<DictationField, boolean>> {
    return this.saves.saving;
  }

  start(): void {
    if (this.unsubscribe) return;
    this.unsubscribe = on('dictation://state', (state) => this.takeState(state));
    void this.load();
  }

  stop(): void {
    this.unsubscribe?.();
    this.unsubscribe = null;
  }

  async load(): Promise<void> {
    try {
      const [view, state] = await Promise.all([invoke('get_dictation_settings'), invoke('dictation_status')]);
      this.view = view;
      this.takeState(state);
      this.loadError = null;
      void this.readConflict(view.shortcut);
    } catch (error) {
      this.loadError = errorText(error);
    }
  }

  // Saves one field's change; true when it, or a newer change of the field
  // that took its place, was taken (see SettingSaves). The settings are
  // shown as saved once nothing else waits to go: until then each control
  // keeps what the person chose last. A refusal leaves the settings as they
  // are saved, and every control shows them again.
  change(field: DictationField, patch: DictationPatch): Promise<boolean> {
    this.errors = { ...this.errors, [field]: undefined };
    return this.saves.change([field], patch);
  }

  // Shows the saved settings again in every control, also one the person
  // moved without the change being sent (a question asked first).
  showSaved(): void {
    // A copy down to the nested records, so every control reads it anew.
    if (this.view) this.view = structuredClone(this.view);
  }

  // Checks a pressed chord and saves it when no other program holds it;
  // true once saved. Otherwise the reason stays beside the shortcut and the
  // person may press another one.
  async tryShortcut(text: string): Promise<boolean> {
    this.errors = { ...this.errors, shortcut: undefined };
    let check;
    try {
      check = await invoke('check_dictation_shortcut', { shortcut: text });
    } catch (error) {
      this.errors = { ...this.errors, shortcut: errorText(error) };
      return false;
    }
    if (check.error !== null || check.canonical === null) {
      this.errors = { ...this.errors, shortcut: check.error ?? undefined };
      return false;
    }
    if (check.taken) {
      this.errors = { ...this.errors, shortcut: takenSentence(check.display ?? check.canonical) };
      return false;
    }
    if (!(await this.change('shortcut', { shortcut: check.canonical }))) return false;
    this.conflict = check.conflict;
    return true;
  }

  // Goes back to the built-in chord.
  async resetShortcut(): Promise<void> {
    if (await this.change('shortcut', { shortcut: '' })) void this.readConflict(this.view?.shortcut ?? '');
  }

  // Takes the shortcut away while the person presses a new chord, so the
  // chord reaches the page instead of starting a dictation.
  async pauseShortcut(paused: boolean): Promise<void> {
    try {
      await invoke('pause_dictation_shortcut', { paused });
    } catch (error) {
      this.errors = { ...this.errors, shortcut: errorText(error) };
    }
  }

  async requestPermission(kind: DictationPermissionKind): Promise<void> {
    await this.permissionWork(async () => {
      this.view = await invoke('request_dictation_permission', { kind });
    });
  }

  async openPermissionSettings(kind: DictationPermissionKind): Promise<void> {
    await this.permissionWork(() => invoke('open_dictation_permission_settings', { kind }));
  }

  // Starts a take, or stops the one that listens.
  async toggle(): Promise<void> {
    await this.takeWork(() => invoke('toggle_dictation'));
  }

  async cancel(): Promise<void> {
    await this.takeWork(() => invoke('cancel_dictation'));
  }

  private async permissionWork(work: () => Promise<unknown>): Promise<void> {
    this.errors = { ...this.errors, permissions: undefined };
    try {
      await work();
    } catch (error) {
      this.errors = { ...this.errors, permissions: errorText(error) };
    }
  }

  private async takeWork(work: () => Promise<unknown>): Promise<void> {
    this.errors = { ...this.errors, take: undefined };
    try {
      await work();
    } catch (error) {
      this.errors = { ...this.errors, take: errorText(error) };
    }
  }

  private async readConflict(shortcut: string): Promise<void> {
    try {
      const check = await invoke('check_dictation_shortcut', { shortcut });
      if (this.view?.shortcut === shortcut) this.conflict = check.conflict;
    } catch {
      // Only a warning: without it the chord still works.
    }
  }

  // States are numbered; one that arrives after a newer one is old news.
  private takeState(state: DictationState): void {
    if (state.seq < this.state.seq) return;
    this.state = state;
    if (FINISHED.has(state.phase)) this.lastTake = state;
    if (state.phase === 'listening') this.lastTake = null;
  }
}

export const dictation = new DictationStore();
