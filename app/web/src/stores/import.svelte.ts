// The import page's two ways in: recordings one by one, and a folder's plan
// and run. The meetings either brings in are followed in one watch. All of
// it outlives the page, so a run's progress and outcome are still there when
// the person comes back.
import { FolderImportStore } from './folder_import.svelte';
import { RecordingImportStore } from './recording_import.svelte';
import { TranscriptionWatch } from './transcription_watch.svelte';

export class ImportStore {
  readonly watch = new TranscriptionWatch();
  readonly recordings = new RecordingImportStore(this.watch);
  readonly folder = new FolderImportStore(this.watch);

  start(): void {
    this.watch.start();
    this.folder.start();
  }

  // Kept for the window's life like the runs it follows, so only a test,
  // which makes stores of its own, ends one.
  stop(): void {
    this.folder.stop();
    this.watch.stop();
  }
}

export const importer = new ImportStore();
