// Where the updater stands, in a few words above its own last sentence;
// none when that sentence says it all (up to date, the website not reached,
// a version to get yourself in Restricted mode).
import type { UpdateStatusView } from '../../../bridge/types/shell';

type UpdateTone = 'quiet' | 'ready' | 'attention' | 'trouble';

interface UpdateState {
  headline: string | null;
  tone: UpdateTone;
}

export function updateState(status: UpdateStatusView, busy: 'checking' | 'installing' | null): UpdateState {
  if (busy === 'installing' && status.readyVersion) {
    return { headline: `Installing version ${status.readyVersion}…`, tone: 'ready' };
  }
  if (busy === 'checking' || status.checking) return { headline: 'Checking for a new version…', tone: 'quiet' };
  const attention = status.attention;
  if (attention?.kind === 'cannotInstallHere') {
    return { headline: `Version ${attention.version} is out: install it yourself`, tone: 'attention' };
  }
  if (attention?.kind === 'needsApproval') {
    return { headline: `Version ${attention.version} needs your OK to install`, tone: 'attention' };
  }
  if (status.readyVersion) return { headline: `Version ${status.readyVersion} is ready to install`, tone: 'ready' };
  if (status.lastCheck === null) return { headline: 'Not checked since Orvek started', tone: 'quiet' };
  if (!status.lastOk) return { headline: 'The last check ran into trouble', tone: 'trouble' };
  return { headline: null, tone: 'quiet' };
}
