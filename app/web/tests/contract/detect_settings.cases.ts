// The notification choice of the call detection settings as the real
// program answers it. Detection's settings, its pause and always-on answer
// only where detection has started (the window's road reads them).
import type { ContractCase } from './cases';

export const cases: ContractCase[] = [
  {
    name: 'the notification choice of call detection',
    commands: [['request_notification_permission', {}]],
  },
];
