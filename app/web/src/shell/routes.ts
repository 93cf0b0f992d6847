// The main window's pages by address. Only pages that exist are here, and
// the sidebar links the ones that name a label.
import AudioLines from '@lucide/svelte/icons/audio-lines';
import Box from '@lucide/svelte/icons/box';
import CalendarDays from '@lucide/svelte/icons/calendar-days';
import FileInput from '@lucide/svelte/icons/file-input';
import ListChecks from '@lucide/svelte/icons/list-checks';
import MailCheck from '@lucide/svelte/icons/mail-check';
import MessageCircleQuestionMark from '@lucide/svelte/icons/message-circle-question-mark';
import CircleQuestionMark from '@lucide/svelte/icons/circle-question-mark';
import Users from '@lucide/svelte/icons/users';
import Send from '@lucide/svelte/icons/send';
import Settings from '@lucide/svelte/icons/settings';
import type { LucideIcon } from '@lucide/svelte';
import type { Component } from 'svelte';
import type { SidebarCounts } from '../bridge/types/meetings';
import CalendarPage from '../pages/calendar/CalendarPage.svelte';
import FollowUpsPage from '../pages/follow_ups/FollowUpsPage.svelte';
import MeetingPage from '../pages/meeting/MeetingPage.svelte';
import MeetingsPage from '../pages/meetings/MeetingsPage.svelte';
import ModelsPage from '../pages/models/ModelsPage.svelte';
import PeoplePage from '../pages/people/PeoplePage.svelte';
import PersonPage from '../pages/person/PersonPage.svelte';
import QuestionsPage from '../pages/questions/QuestionsPage.svelte';
import TasksPage from '../pages/tasks/TasksPage.svelte';
import VoicePage from '../pages/voice/VoicePage.svelte';
import SearchPage from '../pages/search/SearchPage.svelte';
import AskPage from '../pages/ask/AskPage.svelte';
import HandoffsPage from '../pages/handoffs/HandoffsPage.svelte';
import ImportPage from '../pages/import/ImportPage.svelte';
import SettingsPage from '../pages/settings/SettingsPage.svelte';
import { settingRequests } from '../stores/setting_requests.svelte';

export interface NavEntry {
  label: string;
  // The address it links to; the entry is current on it and below it.
  path: string;
  icon: LucideIcon;
  // The sidebar badge: which of the back end's counts belongs to this page,
  // and a store's own figure for what the back end does not count; the
  // badge is their sum.
  count?: keyof SidebarCounts;
  badge?: () => number;
}

interface Route {
  pattern: RegExp;
  page: Component<{ params: string[] }>;
  // Shown in the sidebar when present.
  nav?: NavEntry;
  // The address's first part names the one thing the page shows (a
  // meeting, a person): another one is another page. Elsewhere the rest of
  // the address only filters or scrolls the same page.
  oneOf?: true;
}

export const routes: Route[] = [
  // One meeting; "?at=<ms>" in the address opens it at that moment, and
  // "transcript=imported" on the transcript that came with its import.
  {
    pattern: /^\/meetings\/([^/?]+)(?:\?at=(\d+))?(?:[?&]transcript=(imported))?$/,
    page: MeetingPage,
    oneOf: true,
  },
  // The list; "?collection=<id>" shows one collection's meetings.
  {
    pattern: /^\/meetings(?:\?collection=([^&]+))?$/,
    page: MeetingsPage,
    nav: { label: 'Meetings', path: '/meetings', icon: AudioLines },
  },
  // What "?q=" finds in the transcripts.
  { pattern: /^\/search(?:\?q=([^&]*))?$/, page: SearchPage },
  // The speakers the app asks about, one question after the other.
  {
    pattern: /^\/questions$/,
    page: QuestionsPage,
    // Beside the speakers' questions, the setting changes assistants asked for.
    nav: {
      label: 'Needs you',
      path: '/questions',
      icon: CircleQuestionMark,
      count: 'needsYou',
      badge: () => settingRequests.openCount,
    },
  },
  {
    pattern: /^\/people$/,
    page: PeoplePage,
    nav: { label: 'People', path: '/people', icon: Users, count: 'people' },
  },
  { pattern: /^\/people\/([^/?]+)$/, page: PersonPage, oneOf: true },
  // Teaching the app the owner's own voice.
  { pattern: /^\/voice$/, page: VoicePage },
  {
    pattern: /^\/tasks$/,
    page: TasksPage,
    nav: { label: 'Tasks', path: '/tasks', icon: ListChecks },
  },
  {
    pattern: /^\/follow-ups$/,
    page: FollowUpsPage,
    nav: { label: 'Follow-ups', path: '/follow-ups', icon: MailCheck, count: 'followUps' },
  },
  // Upcoming meetings; "?from=<day>&days=<n>" names the window of days.
  {
    pattern: /^\/calendar(?:\?from=(\d{4}-\d{2}-\d{2})&days=(\d+))?$/,
    page: CalendarPage,
    nav: { label: 'Calendar', path: '/calendar', icon: CalendarDays, count: 'calendarToday' },
  },
  { pattern: /^\/models$/, page: ModelsPage, nav: { label: 'Speech models', path: '/models', icon: Box } },
  // Bringing in recordings and folders; "?folder=" is a folder already picked.
  { pattern: /^\/import$/, page: ImportPage, nav: { label: 'Import', path: '/import', icon: FileInput } },
  // A question across the meetings.
  { pattern: /^\/ask$/, page: AskPage, nav: { label: 'Ask', path: '/ask', icon: MessageCircleQuestionMark } },
  // The hand-offs to agents across all meetings.
  { pattern: /^\/handoffs$/, page: HandoffsPage, nav: { label: 'Hand-offs', path: '/handoffs', icon: Send } },
  // The settings; "/settings/<section>" opens one section.
  {
    pattern: /^\/settings(?:\/([a-z-]+))?$/,
    page: SettingsPage,
    nav: { label: 'Settings', path: '/settings', icon: Settings },
  },
];

export const defaultPath = '/meetings';

// A part of the address as typed; a stray "%" that is no escape stays as it is.
function decoded(part: string): string {
  try {
    return decodeURIComponent(part);
  } catch {
    return part;
  }
}

export function match(path: string): { route: Route; params: string[] } | null {
  for (const route of routes) {
    const found = route.pattern.exec(path);
    if (found) return { route, params: found.slice(1).map((part) => decoded(part ?? '')) };
  }
  return null;
}

// Which page the address shows, the same for addresses that only filter,
// scroll or open a section of it.
export function pageOf(path: string): string {
  const found = match(path);
  if (!found) return path;
  const index = String(routes.indexOf(found.route));
  return found.route.oneOf ? `${index}/${found.params[0]}` : index;
}

export function navEntries(): NavEntry[] {
  return routes.flatMap((route) => (route.nav ? [route.nav] : []));
}

// Whether the page at `path` belongs to the entry ("/meetings/01J…" and
// "/calendar?from=…" to theirs).
export function isCurrent(entry: NavEntry, path: string): boolean {
  return path === entry.path || path.startsWith(`${entry.path}/`) || path.startsWith(`${entry.path}?`);
}
