// What the sync section and the sidebar's glance call sync's states, ways
// and choices.
import type { RecordingsMode, SyncOverview, SyncSelection } from '../../../bridge/types/sync';
import type { GlanceState } from '../../../stores/sync.svelte';

export const STATE_TITLES: Record<GlanceState, string> = {
  off: 'Sync is off',
  waiting_for_key: 'Waiting for the sync key',
  syncing: 'Syncing',
  up_to_date: 'Up to date',
  problem: 'Sync needs attention',
};

// Where this device syncs through, in one line; null while nothing is in force.
export function methodLine(overview: SyncOverview): string | null {
  switch (overview.method) {
    case 'folder':
      return overview.folder ? `Through the sync folder ${overview.folder.path}` : 'Through a sync folder';
    case 'self_hosted':
      return overview.server ? `Through your own server ${overview.server.url}` : 'Through your own server';
    case 'cloud':
      return 'Through your Orvek account';
    default:
      return null;
  }
}

export const CATEGORIES: { key: keyof SyncSelection; label: string; hint: string }[] = [
  { key: 'history', label: 'Meetings', hint: 'Transcripts, briefs, people, tasks and follow-ups' },
  { key: 'voiceprints', label: 'Voices', hint: 'How Orvek recognises the people you meet' },
  { key: 'settings', label: 'Settings', hint: 'The settings that are the same on every device' },
  { key: 'recordings', label: 'Recordings', hint: 'The audio of meetings' },
];

export const RECORDINGS_MODES: { mode: RecordingsMode; label: string }[] = [
  { mode: 'off', label: 'Keep only the recordings made here' },
  { mode: 'on_demand', label: 'Download when I open a meeting' },
  { mode: 'auto', label: 'Download every recording' },
];

const time = new Intl.DateTimeFormat(undefined, { timeStyle: 'short' });
const day = new Intl.DateTimeFormat(undefined, { dateStyle: 'medium' });

// "10:42" today, "Dec 18, 2026" before: short enough for a row or the sidebar.
export function shortWhen(ms: number, now = new Date()): string {
  const then = new Date(ms);
  return then.toDateString() === now.toDateString() ? time.format(then) : day.format(then);
}

function count(n: number, one: string, many: string): string {
  return `${new Intl.NumberFormat().format(n)} ${n === 1 ? one : many}`;
}

export function changesWaiting(pending: number): string {
  return `${count(pending, 'change', 'changes')} waiting to be sent`;
}

// "1 upload and 2 downloads waiting"; null when nothing moves.
export function transfersWaiting(up: number, down: number): string | null {
  const parts = [];
  if (up > 0) parts.push(count(up, 'upload', 'uploads'));
  if (down > 0) parts.push(count(down, 'download', 'downloads'));
  return parts.length > 0 ? `${parts.join(' and ')} waiting` : null;
}
