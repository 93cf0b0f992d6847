// The speech models: the overview, downloads, choice and removal.

export type ModelTask = 'transcription' | 'dictation' | 'summaries';

export type ModelState = 'installed' | 'not_installed' | 'downloading' | 'external' | 'unavailable';

export interface CpuSummary {
  name: string | null;
  cores: number;
  features: string[];
}

export interface GpuSummary {
  name: string;
  vendor: string;
  vramBytes: number | null;
  integrated: boolean;
}

export interface HardwareSummary {
  os: string;
  cpu: CpuSummary;
  ramBytes: number | null;
  gpus: GpuSummary[];
  freeDiskBytes: number | null;
  onBattery: boolean | null;
  // One line about the machine, as the back end words it.
  summary: string;
}

export interface ModelOption {
  id: string;
  name: string;
  description: string;
  quality: number;
  speed: number;
  runsOn: 'cpu' | 'gpu' | 'server';
  // Null when Orvek does not download the model.
  sizeBytes: number | null;
  license: string;
  source: string;
  state: ModelState;
  // From 0 to 1 while downloading.
  progress: number | null;
  reason: string | null;
  downloadable: boolean;
  removable: boolean;
}

export interface TaskModels {
  task: ModelTask;
  title: string;
  // A model id, or "recommended".
  chosen: string;
  recommended: string | null;
  recommendedReason: string;
  effective: string | null;
  fallbackReason: string | null;
  options: ModelOption[];
}

// A model every install needs; it cannot be chosen or removed.
export interface PinnedModel {
  id: string;
  name: string;
  purpose: string;
  sizeBytes: number;
  license: string;
  state: ModelState;
  progress: number | null;
}

export interface ModelsOverview {
  hardware: HardwareSummary;
  // Transcription, dictation, summaries, in that order.
  tasks: TaskModels[];
  pinned: PinnedModel[];
  modelsDir: string;
  diskUsedBytes: number;
}

export interface ModelProgress {
  id: string;
  fraction: number | null;
  state: 'downloading' | 'installed' | 'failed';
  error: string | null;
}

export interface ModelCommands {
  models_overview: { args: Record<string, never>; value: ModelsOverview };
  models_choose: { args: { task: ModelTask; id: string }; value: ModelsOverview };
  models_download: { args: { id: string }; value: ModelsOverview };
  models_remove: { args: { id: string }; value: ModelsOverview };
}

export interface ModelEvents {
  'models://progress': ModelProgress;
}
