// A folder brought into the library: scanned, its plan shown with the
// person's changes applied the way the back end will apply them, and run; a
// new title or collection for a planned meeting is given to the meeting the
// run made, since the run itself takes only moves and skips. The meetings the
// run made are followed through transcription by the watch it is given.
// Progress comes from "import-progress".
import { on } from '../bridge/events';
import { errorText, invoke } from '../bridge/invoke';
import type { ImportProgress, ImportReportView, ImportScanView, Override, PlannedMeeting } from '../bridge/types/import';
import { applyOverrides, itemIdsOf, startInstant } from '../lib/import_plan';
import type { TranscriptionWatch } from './transcription_watch.svelte';

type Stage = 'choose' | 'scanning' | 'plan' | 'running' | 'done';

// A meeting the folder's run made, found again by its plan key.
interface MadeMeeting {
  key: string;
  title: string;
  meetingId: string | null;
}

// What the person changed about one planned meeting beyond its files.
interface MeetingEdit {
  title?: string;
  // Null: in no collection.
  collectionId?: string | null;
}

// A meeting or file the person left out, to bring back as it was.
interface LeftOut {
  title: string;
  itemIds: string[];
}

// A change that could not be given to the meeting the run made.
interface EditFailure {
  title: string;
  sentence: string;
}

const HOUR_MS = 3_600_000;
// Up to this many meetings of a run are found again and followed on the page.
const FOLLOW_LIMIT = 50;
// How far back a meeting without a known start is looked for among the newest.
const NEWEST_LIMIT = 500;

export const EDIT_NOT_FOUND = 'The imported meeting could not be found to change it: open it from the list and change it there.';

export class FolderImportStore {
  stage = $state<Stage>('choose');

  // The picker's or the scan's refusal.
  error = $state<string | null>(null);
  progress = $state<ImportProgress | null>(null);
  scan = $state.raw<ImportScanView | null>(null);
  overrides = $state.raw<Override[]>([]);
  edits = $state.raw<Record<string, MeetingEdit>>({});
  leftOut = $state.raw<LeftOut[]>([]);
  // Where new meetings are filed; null lets the library choose.
  collectionId = $state<string | null>(null);

  runError = $state<string | null>(null);
  report = $state.raw<ImportReportView | null>(null);
  editFailures = $state.raw<EditFailure[]>([]);
  // The planned meetings as they were run, each with the meeting it became when found.
  made = $state.raw<MadeMeeting[]>([]);

  // The plan as the run will write it.
  readonly plan = $derived(this.scan ? applyOverrides(this.scan.plan, this.overrides) : null);

  private unsubscribe: (() => void) | null = null;

  constructor(private readonly watch: TranscriptionWatch) {}

  start(): void {
    if (this.unsubscribe) return;
    this.unsubscribe = on('import-progress', (progress) => {
      if (this.stage === 'scanning' || this.stage === 'running') this.progress = progress;
    });
  }

  stop(): void {
    this.unsubscribe?.();
    this.unsubscribe = null;
  }

  async chooseFolder(): Promise<void> {
    this.error = null;
    let folder: string | null;
    try {
      folder = await invoke('import_pick_folder');
    } catch (error) {
      this.error = errorText(error);
      return;
    }
    if (folder !== null) await this.scanPaths([folder]);
  }

  async scanPaths(paths: string[]): Promise<void> {
    this.error = null;
    const before = this.stage;
    this.stage = 'scanning';
    this.progress = { phase: 'scan', done: 0, total: 0 };
    try {
      const scan = await invoke('import_scan', { paths });
      this.forgetPlan();
      this.scan = scan;
      this.stage = 'plan';
    } catch (error) {
      this.error = errorText(error);
      // What was on screen before stays.
      this.stage = before === 'scanning' ? 'choose' : before;
    } finally {
      this.progress = null;
    }
  }

  // Scans the same folders again, to see the plan after a run.
  async scanAgain(): Promise<void> {
    if (this.scan) await this.scanPaths(this.scan.roots);
  }

  // Back to the two ways in; nothing is imported.
  closePlan(): void {
    this.forgetPlan();
    this.stage = 'choose';
  }

  private forgetPlan(): void {
    this.scan = null;
    this.overrides = [];
    this.edits = {};
    this.leftOut = [];
    this.report = null;
    this.runError = null;
    this.editFailures = [];
    this.made = [];
  }

  // ---- changes to the plan ----

  leaveOut(meeting: PlannedMeeting): void {
    const itemIds = itemIdsOf(meeting);
    this.overrides = [...this.overrides, ...itemIds.map((itemId): Override => ({ op: 'skip', itemId }))];
    this.leftOut = [...this.leftOut, { title: this.titleOf(meeting), itemIds }];
  }

  leaveOutFile(itemId: string, title: string): void {
    this.overrides = [...this.overrides, { op: 'skip', itemId }];
    this.leftOut = [...this.leftOut, { title, itemIds: [itemId] }];
  }

  // Undoes the leaving out, so the files come back where the plan had them.
  bringBack(entry: LeftOut): void {
    const ids = new Set(entry.itemIds);
    this.overrides = this.overrides.filter((o) => !(o.op === 'skip' && ids.has(o.itemId)));
    this.leftOut = this.leftOut.filter((e) => e !== entry);
  }

  // Imports a file the scan left out itself (a duplicate, a superseded note…) as a meeting of its own.
  importAnyway(itemId: string): void {
    this.overrides = [...this.overrides, { op: 'unskip', itemId }];
  }

  // Into the meeting with that key, or a meeting of its own with null.
  move(itemId: string, toKey: string | null): void {
    this.overrides = [...this.overrides, { op: 'move', itemId, toKey }];
  }

  titleOf(meeting: PlannedMeeting): string {
    return this.edits[meeting.key]?.title ?? meeting.title;
  }

  // A blank title, or the planned one, keeps the planned title.
  setTitle(meeting: PlannedMeeting, title: string): void {
    const trimmed = title.trim();
    this.edit(meeting.key, { title: trimmed && trimmed !== meeting.title ? trimmed : undefined });
  }

  // Undefined files it with the others.
  setMeetingCollection(meeting: PlannedMeeting, collectionId: string | null | undefined): void {
    this.edit(meeting.key, { collectionId });
  }

  private edit(key: string, change: MeetingEdit): void {
    const merged: MeetingEdit = { ...this.edits[key], ...change };
    const next = { ...this.edits };
    if (merged.title === undefined) delete merged.title;
    if (merged.collectionId === undefined) delete merged.collectionId;
    if (Object.keys(merged).length) next[key] = merged;
    else delete next[key];
    this.edits = next;
  }

  // ---- the run ----

  async run(): Promise<void> {
    const scan = this.scan;
    const plan = this.plan;
    if (!scan || !plan || this.stage === 'running') return;
    this.runError = null;
    this.stage = 'running';
    this.progress = { phase: 'import', done: 0, total: plan.groups.length };
    const planned = plan.groups;
    try {
      this.report = await invoke('import_run', {
        scanId: scan.scanId,
        overrides: this.overrides,
        collectionId: this.collectionId,
      });
    } catch (error) {
      // The plan and every change stay for another try.
      this.runError = errorText(error);
      this.stage = 'plan';
      this.progress = null;
      return;
    }
    const failed = new Set(this.report.failures.map((f) => f.key));
    const written = planned.filter((m) => !failed.has(m.key));
    const found = await this.findMade(written);
    this.made = planned.map((m) => ({ key: m.key, title: this.titleOf(m), meetingId: found.get(m.key) ?? null }));
    this.editFailures = await this.giveEdits(written, found);
    this.progress = null;
    this.stage = 'done';
  }

  // The meetings the run wrote, looked up one by one: all of them for a
  // short plan, else only those the person changed.
  private async findMade(written: PlannedMeeting[]): Promise<Map<string, string>> {
    const wanted = written.length <= FOLLOW_LIMIT ? written : written.filter((m) => this.edits[m.key]);
    const found = new Map<string, string>();
    for (const meeting of wanted) {
      try {
        const id = await findImported(meeting);
        if (id === null) continue;
        found.set(meeting.key, id);
        this.watch.follow(id, { status: 'processing', stage: null, fraction: null, failure: null });
        void this.watch.read(id);
      } catch (error) {
        console.warn(`an imported meeting could not be looked up: ${errorText(error)}`);
      }
    }
    return found;
  }

  private async giveEdits(written: PlannedMeeting[], found: Map<string, string>): Promise<EditFailure[]> {
    const failures: EditFailure[] = [];
    for (const meeting of written) {
      const edit = this.edits[meeting.key];
      if (!edit) continue;
      const title = this.titleOf(meeting);
      const id = found.get(meeting.key);
      if (id === undefined) {
        failures.push({ title, sentence: EDIT_NOT_FOUND });
        continue;
      }
      try {
        if (edit.title !== undefined) await invoke('rename_meeting', { id, title: edit.title });
        if (edit.collectionId !== undefined)
          await invoke('set_meeting_collection', { id, collectionId: edit.collectionId });
      } catch (error) {
        failures.push({ title, sentence: errorText(error) });
      }
    }
    return failures;
  }
}

// The meeting the run made of a planned meeting: the one imported meeting
// with its title at its start. A start the page cannot tell exactly (a
// wall-clock time, a day, none) is looked for around it, or among the newest.
async function findImported(meeting: PlannedMeeting): Promise<string | null> {
  const at = startInstant(meeting.started);
  const exact = meeting.started?.precision === 'exact';
  const query =
    at === null
      ? { limit: NEWEST_LIMIT }
      : exact
        ? { since: at, until: at + 1 }
        : { since: at - 24 * HOUR_MS, until: at + 24 * HOUR_MS };
  const found = (await invoke('list_meetings', { query })).filter(
    (m) => String(m.source).startsWith('import') && m.title === meeting.title,
  );
  // Of several with that title, the one at the very start.
  const only = found.length === 1 ? found : found.filter((m) => m.startedAt === at);
  return only.length === 1 && only[0] ? only[0].id : null;
}

