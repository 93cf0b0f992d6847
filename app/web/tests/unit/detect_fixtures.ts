// Detection statuses and offers as the back end sends them, for the tests
// of the detection store and the toast.
import type { DetectStatus, OfferView } from '../../src/bridge/types/detect';

export function offer(change: Partial<OfferView> = {}): OfferView {
  return {
    id: 1,
    appId: 'zoom',
    appName: 'Zoom',
    title: 'Weekly sync',
    source: 'zoom',
    mode: { kind: 'ask' },
    bareBrowser: false,
    ...change,
  };
}

export function detectStatus(waiting: OfferView | null): DetectStatus {
  return {
    supported: true,
    watching: true,
    pausedUntil: null,
    offer: waiting,
    session: null,
    alwaysOn: { state: 'off', reason: null, conversationStartedAt: null, todayCount: 0 },
  };
}
