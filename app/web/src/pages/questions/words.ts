// How an answered setting request ended, in words; the back end's own
// note (why it failed or was closed, what to do next) follows as it is.
import type { SettingRequestView } from '../../bridge/types/agents';

const ENDINGS: Record<string, string> = {
  applied: 'Allowed and applied.',
  declined: 'Refused. Nothing was changed.',
  failed: 'Allowed, but it could not be applied.',
  expired: 'Closed without a change.',
  pending: 'Still waiting.',
  queued: 'Waiting to be applied.',
  approved: 'Being applied.',
};

export function endingOf(request: SettingRequestView): string {
  return ENDINGS[request.state] ?? request.state;
}

// "Writer asks to change Assistant effort for Writer."
export function askedFor(request: SettingRequestView): string {
  const about = request.target ? ` for ${request.target}` : '';
  return `${request.agent} asks to change ${request.label}${about}`;
}
