// The notes folder the library is mirrored into as Markdown pages: where it
// is (its mode and place), choosing another, opening it, and a rebuild with
// its outcome. The background pass that writes the pages announces nothing,
// so the view is read again a little after a change of folder, when that
// pass has had time to run.
import { errorText, invoke } from '../bridge/invoke';
import type { BrainFolderMode, BrainFolderView } from '../bridge/types/brain';

const READ_AGAIN_AFTER_MS = 3000;

class BrainFolderStore {
  view = $state.raw<BrainFolderView | null>(null);
  loadError = $state<string | null>(null);
  // The choice being made, before it is saved.
  mode = $state<BrainFolderMode>('none');
  path = $state('');

  saving = $state(false);
  saveError = $state<string | null>(null);
  pickError = $state<string | null>(null);
  openError = $state<string | null>(null);
  rebuilding = $state(false);
  rebuildError = $state<string | null>(null);
  // What the last rebuild did, in words.
  rebuilt = $state<string | null>(null);

  readonly changed = $derived(
    this.view !== null && (this.mode !== this.view.mode || (this.mode !== 'none' && this.path.trim() !== (this.view.path ?? ''))),
  );

  private readAgain: ReturnType<typeof setTimeout> | null = null;

  // The section opens: what an earlier visit was told is past.
  start(): void {
    this.saveError = this.pickError = this.openError = this.rebuildError = this.rebuilt = null;
    void this.load();
  }

  async load(): Promise<void> {
    try {
      // A choice the person is making is not taken from under them.
      const keepChoice = this.changed;
      this.show(await invoke('get_brain_folder'), !keepChoice);
      this.loadError = null;
    } catch (error) {
      this.loadError = errorText(error);
    }
  }

  stop(): void {
    if (this.readAgain) clearTimeout(this.readAgain);
    this.readAgain = null;
  }

  choose(mode: BrainFolderMode): void {
    this.mode = mode;
    this.saveError = null;
    // A new folder starts at the suggested place; a vault has to be picked.
    if (mode === 'created' && (!this.path || this.view?.mode !== 'created')) this.path = this.view?.defaultPath ?? '';
    if (mode === 'vault' && this.view?.mode !== 'vault') this.path = '';
    if (this.view && mode === this.view.mode) this.path = this.view.path ?? this.path;
  }

  async pick(): Promise<void> {
    this.pickError = null;
    try {
      const chosen = await invoke('pick_brain_folder');
      if (chosen !== null) this.path = chosen;
    } catch (error) {
      this.pickError = errorText(error);
    }
  }

  async save(): Promise<void> {
    if (this.saving) return;
    this.saving = true;
    this.saveError = null;
    try {
      const path = this.mode === 'none' ? null : this.path.trim() || null;
      this.show(await invoke('set_brain_folder', { mode: this.mode, path }));
      this.rebuilt = null;
      this.stop();
      this.readAgain = setTimeout(() => void this.load(), READ_AGAIN_AFTER_MS);
    } catch (error) {
      // The choice and the typed path stay, to be corrected.
      this.saveError = errorText(error);
    } finally {
      this.saving = false;
    }
  }

  async open(): Promise<void> {
    this.openError = null;
    try {
      await invoke('open_brain_folder');
    } catch (error) {
      this.openError = errorText(error);
    }
  }

  async rebuild(): Promise<void> {
    if (this.rebuilding) return;
    this.rebuilding = true;
    this.rebuildError = null;
    this.rebuilt = null;
    try {
      const view = await invoke('rebuild_brain_folder');
      this.show(view);
      this.rebuilt = `Rebuilt: ${view.pages === 1 ? '1 page' : `${view.pages} pages`} in the folder.`;
    } catch (error) {
      this.rebuildError = errorText(error);
    } finally {
      this.rebuilding = false;
    }
  }

  private show(view: BrainFolderView, takeChoice = true): void {
    this.view = view;
    if (!takeChoice) return;
    this.mode = view.mode;
    this.path = view.path ?? (view.mode === 'none' ? '' : this.path);
  }
}

export const brainFolder = new BrainFolderStore();
