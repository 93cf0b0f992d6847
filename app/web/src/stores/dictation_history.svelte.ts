// The dictations kept on this computer, newest first: searched by their
// text or the app they went to, copied again, deleted one by one or all.
import { errorText, invoke } from '../bridge/invoke';
import type { DictationItem } from '../bridge/types/dictation';

export class DictationHistoryStore {
  items = $state.raw<DictationItem[]>([]);
  loaded = $state(false);
  query = $state('');
  error = $state<string | null>(null);
  // The entry whose copy or deletion was refused, with its sentence.
  itemError = $state<{ id: string; message: string } | null>(null);
  // The entry just copied, for a moment's "Copied".
  copiedId = $state<string | null>(null);

  // Answers that come back out of order: only the newest read counts.
  private reads = 0;

  async load(query = this.query): Promise<void> {
    this.query = query;
    const read = ++this.reads;
    try {
      const items = await invoke('list_dictations', query.trim() ? { query } : {});
      if (read !== this.reads) return;
      this.items = items;
      this.loaded = true;
      this.error = null;
    } catch (error) {
      if (read === this.reads) this.error = errorText(error);
    }
  }

  async copy(item: DictationItem): Promise<void> {
    this.itemError = null;
    try {
      await invoke('copy_dictation', { id: item.id });
      this.copiedId = item.id;
    } catch (error) {
      this.itemError = { id: item.id, message: errorText(error) };
    }
  }

  async remove(item: DictationItem): Promise<void> {
    this.itemError = null;
    try {
      // False when it was gone already: either way it leaves the list.
      await invoke('delete_dictation', { id: item.id });
      this.items = this.items.filter((kept) => kept.id !== item.id);
    } catch (error) {
      this.itemError = { id: item.id, message: errorText(error) };
    }
  }

  async clear(): Promise<void> {
    this.error = null;
    try {
      await invoke('clear_dictations');
      this.items = [];
    } catch (error) {
      this.error = errorText(error);
    }
  }
}

export const dictationHistory = new DictationHistoryStore();
