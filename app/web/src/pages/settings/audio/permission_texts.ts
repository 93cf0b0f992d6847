// Where each permission stands, as the audio settings say it.
import type { MicAccess, NotificationAccess } from '../../../bridge/types/permissions';

export const MICROPHONE_STATES: Record<MicAccess, string> = {
  authorized: 'Allowed: Orvek can record from the microphone.',
  not_determined: 'Not asked yet.',
  denied: 'Turned off for Orvek. Turn it on in the microphone settings to record your side.',
  restricted: 'This computer does not let Orvek use the microphone.',
};

export const NOTIFICATION_STATES: Record<NotificationAccess, string> = {
  allowed: 'Allowed: Orvek tells you about calls it notices and recordings it saved.',
  not_asked: 'Not asked yet.',
  off: 'Turned off for Orvek. Turn them on in the notification settings.',
  not_shown: 'No notification service answers on this computer, so Orvek writes its notices only to its log.',
};
