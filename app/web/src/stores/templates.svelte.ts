// The summary templates: the built-in ones and the person's own, which one
// is the default, and the one being written or changed. Every change answers
// the whole list as saved, which replaces the one shown.
import { errorText, invoke } from '../bridge/invoke';
import { SettingSaves } from '../lib/setting_saves.svelte';
import type { SummaryTemplate } from '../bridge/types/brain';
import { AUTOMATIC_TEMPLATE } from './brief.svelte';

// A template being written: a new one (no id) or one's own being changed.
interface TemplateDraft {
  id: string | null;
  name: string;
  instructions: string;
}

export class TemplatesStore {
  list = $state.raw<SummaryTemplate[]>([]);
  defaultId = $state(AUTOMATIC_TEMPLATE);
  loaded = $state(false);
  loadError = $state<string | null>(null);
  defaultError = $state<string | null>(null);

  editing = $state<TemplateDraft | null>(null);
  saving = $state(false);
  saveError = $state<string | null>(null);
  // Per template, the sentence of its refused deletion.
  deleteErrors = $state<Record<string, string>>({});

  // The default as last saved.
  private savedDefault = AUTOMATIC_TEMPLATE;
  private defaultSaves = new SettingSaves<'default', string, string>(
    (id) => invoke('set_default_template', { id }),
    ({ result, settled, last }) => {
      if (result.ok) this.savedDefault = result.value;
      else if (settled.length > 0) this.defaultError = result.refusal;
      if (last) this.defaultId = this.savedDefault;
    },
    errorText,
  );

  readonly builtins = $derived(this.list.filter((t) => t.builtin));
  readonly own = $derived(this.list.filter((t) => !t.builtin));

  async load(): Promise<void> {
    try {
      const [list, defaultId] = await Promise.all([invoke('list_templates'), invoke('get_default_template')]);
      this.list = list;
      this.defaultId = this.savedDefault = defaultId;
      this.loaded = true;
      this.loadError = null;
      this.defaultError = null;
      this.deleteErrors = {};
    } catch (error) {
      this.loadError = errorText(error);
    }
  }

  // Shown chosen at once; saved as the other settings are (see
  // SettingSaves), so the last choice wins. A refusal shows the default as
  // saved again.
  async setDefault(id: string): Promise<void> {
    this.defaultId = id;
    this.defaultError = null;
    await this.defaultSaves.change(['default'], id);
  }

  startNew(): void {
    this.open({ id: null, name: '', instructions: '' });
  }

  // Built-in templates cannot be changed: they are copied under a new name.
  startCopy(template: SummaryTemplate): void {
    this.open({ id: null, name: `${template.name} (copy)`, instructions: template.instructions });
  }

  startEdit(template: SummaryTemplate): void {
    this.open({ id: template.id, name: template.name, instructions: template.instructions });
  }

  cancel(): void {
    this.editing = null;
    this.saveError = null;
  }

  async save(): Promise<void> {
    const draft = this.editing;
    if (!draft || this.saving) return;
    this.saving = true;
    this.saveError = null;
    try {
      this.list = await invoke('save_template', { template: { ...draft } });
      this.editing = null;
    } catch (error) {
      // The editor stays open with what was written.
      this.saveError = errorText(error);
    } finally {
      this.saving = false;
    }
  }

  async remove(id: string): Promise<void> {
    const { [id]: _old, ...rest } = this.deleteErrors;
    this.deleteErrors = rest;
    try {
      this.list = await invoke('delete_template', { id });
      if (this.editing?.id === id) this.editing = null;
      // Deleting the default falls back to the automatic one.
      this.defaultId = this.savedDefault = await invoke('get_default_template');
    } catch (error) {
      this.deleteErrors = { ...this.deleteErrors, [id]: errorText(error) };
    }
  }

  private open(draft: TemplateDraft): void {
    this.editing = draft;
    this.saveError = null;
  }
}

export const templates = new TemplatesStore();
