// What the system lets Orvek do: use the microphone and show notifications,
// and the settings pages that change it.

export type MicAccess = 'not_determined' | 'restricted' | 'denied' | 'authorized';

// "not_shown": this copy of Orvek cannot reach a notification service at all.
export type NotificationAccess = 'allowed' | 'off' | 'not_asked' | 'not_shown';

export interface PermissionCommands {
  microphone_permission: { args: Record<string, never>; value: MicAccess };
  request_microphone_permission: { args: Record<string, never>; value: MicAccess };
  notification_permission: { args: Record<string, never>; value: NotificationAccess };
  // Asks once per run; afterwards (or when off) opens the notification settings.
  request_notification_permission: { args: Record<string, never>; value: NotificationAccess };
  open_notification_settings: { args: Record<string, never>; value: null };
}
