// The plan as the import will write it once the person's changes are in:
// the same rules the back end applies to the overrides it is sent, so the
// page shows each meeting's title, start, kind and receipt before the run
// rather than after it. Pure functions of the scan's plan and the changes.
import type {
  Conflict,
  ImportPlan,
  MeetingKind,
  Override,
  PlanItem,
  PlannedMeeting,
  Precision,
  Skipped,
  Started,
} from '../bridge/types/import';

// A planned meeting as indexes into the plan's items.
interface Slots {
  key: string;
  note: number | null;
  transcript: number | null;
  recording: number | null;
  audio: number[];
}

interface SkippedAt {
  index: number;
  entry: Skipped;
}

// A start known only by its day sorts as 09:00 of that day.
const DAY_SORT_OFFSET_MS = 32_400_000;
const SEGMENT_SUFFIX = ', part of a longer recording';

// ---- starts ----

// An unsigned decimal of at most 32 bits, with an optional leading "+".
function readNumber(text: string): number | null {
  const digits = text.startsWith('+') ? text.slice(1) : text;
  if (!/^[0-9]+$/.test(digits)) return null;
  const value = Number(digits);
  return value <= 0xffffffff ? value : null;
}

function readThree(text: string, separator: string): [number, number, number] | null {
  const parts = text.split(separator);
  if (parts.length !== 3) return null;
  const numbers = parts.map(readNumber);
  return numbers.every((n) => n !== null) ? (numbers as [number, number, number]) : null;
}

function daysInMonth(year: number, month: number): number {
  return new Date(Date.UTC(year, month, 0)).getUTCDate();
}

interface Day {
  year: number;
  month: number;
  day: number;
}

function validDay(year: number, month: number, day: number): Day | null {
  if (year < 2000 || year > 2100 || month < 1 || month > 12 || day < 1) return null;
  return day <= daysInMonth(year, month) ? { year, month, day } : null;
}

function parseDay(text: string): Day | null {
  const parts = readThree(text.trim(), '-');
  return parts ? validDay(...parts) : null;
}

// A wall-clock time as milliseconds read as if it were UTC.
function localAsIfUtc(text: string | null): number | null {
  if (text === null) return null;
  const trimmed = text.trim();
  const t = trimmed.indexOf('T');
  if (t < 0) return null;
  const day = parseDay(trimmed.slice(0, t));
  const clock = readThree(trimmed.slice(t + 1), ':');
  if (!day || !clock) return null;
  const [hour, minute, second] = clock;
  if (hour >= 24 || minute >= 60 || second >= 60) return null;
  return Date.UTC(day.year, day.month - 1, day.day, hour, minute, second);
}

// The start read back as milliseconds: an instant as it is, a wall-clock time
// as if it were UTC, a day as its midnight as if UTC; none when it does not read.
function readBack(start: Started): { precision: Precision; ms: number } | null {
  switch (start.precision) {
    case 'exact':
      return start.utcMs === null ? null : { precision: 'exact', ms: start.utcMs };
    case 'local': {
      const ms = localAsIfUtc(start.local);
      return ms === null ? null : { precision: 'local', ms };
    }
    case 'day': {
      const day = parseDay(start.date);
      return day ? { precision: 'day', ms: Date.UTC(day.year, day.month - 1, day.day) } : null;
    }
  }
}

function sortMs(start: Started | null): number | null {
  const read = start ? readBack(start) : null;
  if (!read) return null;
  return read.precision === 'day' ? read.ms + DAY_SORT_OFFSET_MS : read.ms;
}

function isoDay(ms: number): string {
  return new Date(ms).toISOString().slice(0, 10);
}

// A start moved into a segment: an instant by the milliseconds, a
// wall-clock time on its clock (whole seconds); a day, or a start that does
// not read, unchanged.
function shifted(start: Started, byMs: number): Started {
  const read = readBack(start);
  if (!read || read.precision === 'day') return start;
  const ms = read.ms + byMs;
  if (read.precision === 'exact') return { precision: 'exact', utcMs: ms, local: null, date: isoDay(ms) };
  const local = new Date(Math.floor(ms / 1000) * 1000).toISOString().slice(0, 19);
  return { precision: 'local', utcMs: null, local, date: local.slice(0, 10) };
}

// ---- one meeting ----

function hasPrecision(item: PlanItem | null, wanted: Precision[]): boolean {
  return item !== null && item.when !== null && wanted.includes(item.when.precision);
}

function startOf(note: PlanItem | null, transcript: PlanItem | null, recording: PlanItem | null): Started | null {
  const plain = transcript?.role === 'transcript' ? transcript : null;
  const order: [PlanItem | null, Precision[]][] = [
    [plain, ['exact']],
    [note, ['exact', 'local']],
    [recording, ['exact', 'local']],
    [plain, ['local']],
    [note, ['day']],
    [transcript, ['day']],
    [recording, ['day']],
  ];
  for (const [item, wanted] of order) if (hasPrecision(item, wanted)) return item!.when;
  return null;
}

function underPellamFolder(path: string): boolean {
  const parent = path.slice(0, Math.max(0, path.lastIndexOf('/')));
  const components = parent.startsWith('/') ? ['/', ...parent.split('/')] : parent.split('/');
  return components.some((part) => part.toLowerCase().startsWith('pellam'));
}

function receiptOf(
  note: PlanItem | null,
  recording: PlanItem | null,
  transcript: PlanItem | null,
  hasTranscript: boolean,
  hasAudio: boolean,
): string {
  const app = recording?.role === 'meetily' ? 'Meetily' : 'Vibe';
  if (!note) {
    if (recording) return `Imported from ${app}`;
    if (transcript) return hasAudio ? 'Imported transcript and audio' : 'Imported transcript';
    return 'Imported recording';
  }
  const first = !note.pellam
    ? 'Imported notes'
    : underPellamFolder(note.path)
      ? "Imported from Pellam's notes"
      : 'Imported from your notes';
  let second = '';
  if (recording) second = note.pellam ? app : `${app} recording`;
  else if (hasTranscript) second = 'transcript';
  else if (hasAudio) second = 'audio';
  return second ? `${first} and ${second}` : first;
}

function kindOf(note: PlanItem | null, transcript: PlanItem | null, recording: PlanItem | null, hasTranscript: boolean): MeetingKind {
  if (recording) return recording.role === 'meetily' ? 'imported:meetily' : 'imported:vibe';
  if (note) return hasTranscript ? 'imported:notes+transcript' : 'imported:notes';
  return transcript ? 'imported:transcript' : 'imported:audio';
}

function build(slots: Slots, items: PlanItem[]): PlannedMeeting {
  const at = (index: number | null) => (index === null ? null : (items[index] ?? null));
  const note = at(slots.note);
  const transcript = at(slots.transcript);
  const recording = at(slots.recording);
  const audioItems = slots.audio.flatMap((index) => items[index] ?? []);

  const audio: string[] = [];
  for (const item of [recording, transcript, ...audioItems])
    for (const path of item?.audio ?? []) if (!audio.includes(path)) audio.push(path);

  const hasTranscript = transcript !== null || (note?.hasTranscript ?? false);
  const segment = note?.segment && (transcript || recording || audio.length > 0) ? note.segment : null;
  let started = startOf(note, transcript, recording);
  if (started && segment) started = shifted(started, segment[0]);

  const durationMs = segment
    ? segment[1] - segment[0]
    : (note?.durationMs ??
      transcript?.durationMs ??
      recording?.durationMs ??
      transcript?.lastTurnEndMs ??
      note?.lastTurnEndMs ??
      null);

  const title =
    [note, transcript, recording, ...audioItems].find((item) => item?.title != null)?.title ?? 'Imported meeting';
  const receipt = receiptOf(note, recording, transcript, hasTranscript, audio.length > 0);

  return {
    key: slots.key,
    title,
    started,
    durationMs,
    note: note?.id ?? null,
    transcript: transcript?.id ?? null,
    recording: recording?.id ?? null,
    audioItems: audioItems.map((item) => item.id),
    audio,
    segment,
    kind: kindOf(note, transcript, recording, hasTranscript),
    receipt: segment ? receipt + SEGMENT_SUFFIX : receipt,
    paired: note !== null && (recording !== null || hasTranscript || slots.audio.length > 0),
  };
}

function plannedBefore(a: PlannedMeeting, b: PlannedMeeting): number {
  const aMs = sortMs(a.started);
  const bMs = sortMs(b.started);
  if (aMs !== null && bMs !== null && aMs !== bMs) return aMs - bMs;
  if ((aMs === null) !== (bMs === null)) return aMs === null ? 1 : -1;
  return a.key < b.key ? -1 : a.key > b.key ? 1 : 0;
}

function finish(items: PlanItem[], slots: Slots[], conflicts: Conflict[], skipped: SkippedAt[]): ImportPlan {
  const groups = slots.map((s) => build(s, items)).sort(plannedBefore);
  const unpaired = groups.flatMap((group) => {
    if (group.paired) return [];
    const first = group.note ?? group.transcript ?? group.recording ?? group.audioItems[0];
    return first === undefined ? [] : [first];
  });
  const ordered = [...skipped].sort((a, b) => a.index - b.index).map((s) => s.entry);
  return { groups, unpaired, conflicts, skipped: ordered, items };
}

// ---- the person's changes ----

function takeInto(slots: Slots, index: number, items: PlanItem[]): void {
  const item = items[index];
  switch (item?.role) {
    case 'note':
      slots.note = index;
      break;
    case 'transcript':
      slots.transcript = index;
      break;
    case 'meetily':
    case 'vibe':
      slots.recording = index;
      if (slots.transcript === null && item?.hasTranscript) slots.transcript = index;
      break;
    case 'audio':
      slots.audio.push(index);
      break;
    default:
      break;
  }
}

// A meeting of its own, keyed by the item's id, numbered from 2 while a
// group (an emptied one too) holds that key.
function ownSlots(index: number, groups: Slots[], items: PlanItem[]): Slots {
  const base = `m-${items[index]?.id}`;
  let key = base;
  for (let n = 2; groups.some((s) => s.key === key); n++) key = `${base}-${n}`;
  const slots: Slots = { key, note: null, transcript: null, recording: null, audio: [] };
  takeInto(slots, index, items);
  return slots;
}

const isEmpty = (s: Slots) => s.note === null && s.transcript === null && s.recording === null && s.audio.length === 0;
const canStand = (item: PlanItem) => item.role !== 'not_a_meeting' && item.role !== 'failed';

export function applyOverrides(plan: ImportPlan, overrides: readonly Override[]): ImportPlan {
  const items = plan.items;
  const index = new Map<string, number>();
  items.forEach((item, i) => index.set(item.id, i));
  const find = (id: string | null) => (id === null ? null : (index.get(id) ?? null));

  let groups: Slots[] = plan.groups.map((m) => ({
    key: m.key,
    note: find(m.note),
    transcript: find(m.transcript),
    recording: find(m.recording),
    audio: m.audioItems.flatMap((id) => (index.has(id) ? [index.get(id)!] : [])),
  }));
  let skipped: SkippedAt[] = plan.skipped.flatMap((entry) =>
    index.has(entry.itemId) ? [{ index: index.get(entry.itemId)!, entry }] : [],
  );
  const touched = new Set<string>();

  // The item leaves every meeting; a recording with its own transcript
  // serves again as its meeting's transcript.
  const takeOut = (at: number) => {
    for (const s of groups) {
      if (s.note === at) s.note = null;
      if (s.recording === at) s.recording = null;
      if (s.transcript === at)
        s.transcript = s.recording !== null && items[s.recording]?.hasTranscript ? s.recording : null;
      s.audio = s.audio.filter((i) => i !== at);
    }
  };
  // Whether the item was skipped; it is not afterwards.
  const unskipEntries = (at: number) => {
    const before = skipped.length;
    skipped = skipped.filter((s) => s.index !== at);
    return skipped.length < before;
  };
  const moveInto = (at: number, toKey: string | null | undefined) => {
    const target = toKey == null ? undefined : groups.find((s) => s.key === toKey);
    if (!target) {
      groups.push(ownSlots(at, groups, items));
      return;
    }
    let displaced: number | null = null;
    switch (items[at]?.role) {
      case 'meetily':
      case 'vibe':
        displaced = target.recording;
        if (target.recording !== null && target.transcript === target.recording) target.transcript = null;
        target.recording = null;
        break;
      case 'note':
        displaced = target.note;
        target.note = null;
        break;
      case 'transcript':
        if (target.transcript !== target.recording) displaced = target.transcript;
        target.transcript = null;
        break;
      default:
        break;
    }
    takeInto(target, at, items);
    if (displaced !== null) groups.push(ownSlots(displaced, groups, items));
  };

  for (const change of overrides) {
    const at = find(change.itemId);
    if (at === null) continue;
    const item = items[at];
    const movable = item !== undefined && canStand(item);
    if (change.op === 'move') {
      if (!movable) continue;
      takeOut(at);
      unskipEntries(at);
      moveInto(at, change.toKey);
    } else if (change.op === 'skip') {
      takeOut(at);
      unskipEntries(at);
      skipped.push({ index: at, entry: { itemId: change.itemId, reason: 'by_user', sameAs: null } });
    } else {
      if (!movable || !unskipEntries(at)) continue;
      groups.push(ownSlots(at, groups, items));
    }
    touched.add(change.itemId);
  }

  groups = groups.filter((s) => !isEmpty(s));
  const conflicts = plan.conflicts.filter((c) => !touched.has(c.claimed) && !c.itemIds.some((id) => touched.has(id)));
  return finish(items, groups, conflicts, skipped);
}

// ---- what the page needs to find a meeting again ----

// The ids of a planned meeting's items, each once.
export function itemIdsOf(meeting: PlannedMeeting): string[] {
  const ids = [meeting.note, meeting.transcript, meeting.recording, ...meeting.audioItems];
  return [...new Set(ids.filter((id): id is string => id !== null))];
}

// The instant the library stores for a planned start, when the page can
// tell it: a wall-clock time and a day (at 09:00) in this computer's zone.
export function startInstant(start: Started | null): number | null {
  const read = start ? readBack(start) : null;
  if (!read) return null;
  if (read.precision === 'exact') return read.ms;
  const d = new Date(read.precision === 'day' ? read.ms + DAY_SORT_OFFSET_MS : read.ms);
  return new Date(d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate(), d.getUTCHours(), d.getUTCMinutes(), d.getUTCSeconds()).getTime();
}
