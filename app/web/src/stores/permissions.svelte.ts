// What the system lets Orvek do: the microphone and notifications, asking
// for them and opening their settings pages. First run and the settings
// screen share it; each keeps the sentence of its last refusal where the
// person acted (the microphone's or the notifications' controls).
import type { MicAccess, NotificationAccess } from '../bridge/types/permissions';
import { errorText, invoke } from '../bridge/invoke';

// One area's controls: busy while a command runs, and the sentence of its
// last refusal until the next try.
export class PermissionAction {
  busy = $state(false);
  error = $state<string | null>(null);

  async run(work: () => Promise<void>): Promise<void> {
    this.busy = true;
    this.error = null;
    try {
      await work();
    } catch (error) {
      this.error = errorText(error);
    } finally {
      this.busy = false;
    }
  }
}

// What one permission's controls show and do, on first run and in the
// settings alike.
export type PermissionControls = {
  // Null until it is known.
  status: string | null;
  // Null when there is nothing to ask.
  askLabel: string | null;
  onask: () => void;
  openLabel: string;
  onopen: () => void;
  action: PermissionAction;
};

export class PermissionsStore {
  microphone = $state<MicAccess | null>(null);
  notifications = $state<NotificationAccess | null>(null);
  readonly microphoneAction = new PermissionAction();
  readonly notificationsAction = new PermissionAction();

  readMicrophone(): Promise<void> {
    return this.microphoneAction.run(async () => {
      this.microphone = await invoke('microphone_permission');
    });
  }

  // The system prompt shows only while nothing is decided; otherwise this
  // answers the state at once.
  requestMicrophone(): Promise<void> {
    return this.microphoneAction.run(async () => {
      this.microphone = await invoke('request_microphone_permission');
    });
  }

  openMicrophoneSettings(): Promise<void> {
    return this.microphoneAction.run(async () => {
      await invoke('open_privacy_settings', { kind: 'microphone' });
    });
  }

  readNotifications(): Promise<void> {
    return this.notificationsAction.run(async () => {
      this.notifications = await invoke('notification_permission');
    });
  }

  // Asks the first time in a run; later (or when turned off) the program
  // opens the notification settings instead.
  requestNotifications(): Promise<void> {
    return this.notificationsAction.run(async () => {
      this.notifications = await invoke('request_notification_permission');
    });
  }

  openNotificationSettings(): Promise<void> {
    return this.notificationsAction.run(async () => {
      await invoke('open_notification_settings');
    });
  }
}

export const permissions = new PermissionsStore();
