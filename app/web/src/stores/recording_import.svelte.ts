// Recordings brought in one by one, as the person chose them, each followed
// through transcription by the watch it is given.
import { errorText, invoke } from '../bridge/invoke';
import type { TranscriptionWatch } from './transcription_watch.svelte';

// One recording brought in on its own.
export interface RecordingImport {
  path: string;
  meetingId: string | null;
  // The refusal of the import itself.
  error: string | null;
}

export class RecordingImportStore {
  imports = $state.raw<RecordingImport[]>([]);
  // Those on their way in or in the library, and those it refused: a
  // refused file was never brought in, and its sentence goes where the
  // person chose it.
  readonly broughtIn = $derived(this.imports.filter((r) => r.error === null));
  readonly refused = $derived(this.imports.filter((r) => r.error !== null));
  picking = $state(false);
  // The picker's own refusal.
  error = $state<string | null>(null);

  constructor(private readonly watch: TranscriptionWatch) {}

  async importChosen(): Promise<void> {
    this.error = null;
    this.picking = true;
    let paths: string[];
    try {
      paths = await invoke('pick_audio_files');
    } catch (error) {
      this.error = errorText(error);
      return;
    } finally {
      this.picking = false;
    }
    // The refusals said of the last choice go once the person makes another.
    if (paths.length > 0) this.imports = this.broughtIn;
    // One after another, as the person chose them; a refused file does not stop the rest.
    for (const path of paths) await this.importRecording(path);
  }

  async importRecording(path: string): Promise<void> {
    const others = this.imports.filter((r) => r.path !== path || r.meetingId !== null);
    this.imports = [{ path, meetingId: null, error: null }, ...others];
    let change: Partial<RecordingImport>;
    try {
      const meetingId = await invoke('import_recording', { path });
      this.watch.follow(meetingId, { status: 'processing', stage: 'queued', fraction: null, failure: null });
      change = { meetingId };
    } catch (error) {
      change = { error: errorText(error) };
    }
    this.imports = this.imports.map((r) =>
      r.path === path && r.meetingId === null && r.error === null ? { ...r, ...change } : r,
    );
  }
}
