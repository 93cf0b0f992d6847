// The AI source that writes the briefs and answers Ask, as a form: the saved
// source, what the person has typed over it (kept through a refusal), the
// models the chosen provider offers, a trial of what is typed and the save.
// The API key is only ever typed: the back end never sends it, the form
// forgets it once it is saved, and it goes nowhere but the commands.
import { errorText, invoke } from '../bridge/invoke';
import type { AiProvider, AiSource, AiSourceInput, AiTestResult } from '../bridge/types/brain';

interface AiSourceDraft {
  provider: AiProvider;
  model: string;
  baseUrl: string;
  apiKey: string;
  // Empty (null) leaves the saved size.
  contextTokens: number | null;
  collectionIds: string[];
}

// An address as the back end compares it: no surrounding blanks, no trailing "/".
function normalUrl(url: string | null): string {
  return (url ?? '').trim().replace(/\/+$/, '');
}

function draftOf(source: AiSource): AiSourceDraft {
  const serving = source.collections.filter((c) => c.selected).map((c) => c.id);
  return {
    provider: source.provider,
    model: source.model,
    baseUrl: source.baseUrl ?? '',
    apiKey: '',
    contextTokens: source.contextTokens,
    // Proposed, not saved: the person sees it ticked and saves or unticks.
    collectionIds: source.suggestDefault ? source.collections.map((c) => c.id) : serving,
  };
}

class AiSourceStore {
  saved = $state.raw<AiSource | null>(null);
  loadError = $state<string | null>(null);
  draft = $state<AiSourceDraft>({
    provider: 'anthropic',
    model: '',
    baseUrl: '',
    apiKey: '',
    contextTokens: null,
    collectionIds: [],
  });

  saving = $state(false);
  saveError = $state<string | null>(null);
  // Set by a save that went through, until the form changes again.
  savedNote = $state(false);

  models = $state.raw<string[]>([]);
  modelsFromProvider = $state(false);
  modelsLoading = $state(false);

  testing = $state(false);
  // The last trial and the form it tried: shown only while the form is unchanged.
  private trial = $state.raw<{ result: AiTestResult; of: string } | null>(null);

  readonly input = $derived(this.inputOf(this.draft));
  readonly testResult = $derived(this.trial && this.trial.of === JSON.stringify(this.input) ? this.trial.result : null);
  // A saved key stays when nothing is typed and the provider and address are unchanged.
  readonly keyKept = $derived.by(() => {
    const saved = this.saved;
    if (!saved?.configured || !saved.hasKey || saved.provider !== this.draft.provider) return false;
    return saved.provider !== 'compatible' || normalUrl(saved.baseUrl) === normalUrl(this.draft.baseUrl);
  });

  private modelsAsked = 0;

  async load(): Promise<void> {
    try {
      const source = await invoke('get_ai_source');
      this.saved = source;
      this.draft = draftOf(source);
      this.loadError = null;
      this.saveError = null;
      this.savedNote = false;
      void this.loadModels();
    } catch (error) {
      this.loadError = errorText(error);
    }
  }

  // The provider's models for the form as it is; an older answer that
  // comes late is dropped.
  async loadModels(): Promise<void> {
    const asked = ++this.modelsAsked;
    const { provider, baseUrl, apiKey } = this.draft;
    this.modelsLoading = true;
    try {
      const listed = await invoke('list_ai_models', {
        provider,
        baseUrl: provider === 'compatible' ? baseUrl.trim() || null : null,
        apiKey: apiKey.trim() || null,
      });
      if (asked !== this.modelsAsked) return;
      this.models = listed.models;
      this.modelsFromProvider = listed.fromProvider;
    } catch {
      if (asked !== this.modelsAsked) return;
      // Listing is a help, not a need: the model can be typed.
      this.models = [];
      this.modelsFromProvider = false;
    } finally {
      if (asked === this.modelsAsked) this.modelsLoading = false;
    }
  }

  chooseProvider(provider: AiProvider): void {
    if (this.draft.provider === provider) return;
    const wasAnthropic = this.draft.provider === 'anthropic';
    this.draft.provider = provider;
    // A model of one provider means nothing to another.
    if (wasAnthropic || provider === 'anthropic') this.draft.model = '';
    this.edited();
    void this.loadModels();
  }

  edited(): void {
    this.savedNote = false;
  }

  async test(): Promise<void> {
    if (this.testing) return;
    const input = this.input;
    this.testing = true;
    try {
      this.trial = { result: await invoke('test_ai_source', { source: input }), of: JSON.stringify(input) };
    } catch (error) {
      this.trial = { result: { ok: false, message: errorText(error) }, of: JSON.stringify(input) };
    } finally {
      this.testing = false;
    }
  }

  async save(): Promise<void> {
    if (this.saving) return;
    this.saving = true;
    this.saveError = null;
    try {
      const source = await invoke('set_ai_source', { source: this.input });
      this.saved = source;
      // The key is kept sealed by the back end; the form lets go of it.
      this.draft = draftOf({ ...source, suggestDefault: false });
      this.savedNote = true;
    } catch (error) {
      // What was typed stays, key included, so it can be corrected.
      this.saveError = errorText(error);
    } finally {
      this.saving = false;
    }
  }

  private inputOf(draft: AiSourceDraft): AiSourceInput {
    const tokens = draft.contextTokens;
    return {
      provider: draft.provider,
      model: draft.model.trim(),
      baseUrl: draft.provider === 'compatible' ? draft.baseUrl.trim() : null,
      apiKey: draft.apiKey.trim() || null,
      contextTokens: draft.provider === 'compatible' && Number.isInteger(tokens) ? tokens : null,
      collectionIds: [...draft.collectionIds],
    };
  }
}

export const aiSource = new AiSourceStore();
