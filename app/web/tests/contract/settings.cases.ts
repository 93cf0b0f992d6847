// The records the settings page's general, audio, account and update
// sections read.
import type { ContractCase } from './cases';

export const cases: ContractCase[] = [
  {
    name: 'the settings page: a change of theme and vocabulary, the devices, the account and the updater',
    commands: [
      ['get_settings', {}],
      ['set_settings', { patch: { theme: 'dark', lexicon: ['  Acme   Corp ', 'acme corp', 'Zed'], micDevice: 'Headset' } }],
      ['audio_devices', {}],
      ['sign_in_poll', {}],
      ['sign_in_cancel', {}],
      ['sign_out', {}],
      ['update_status', {}],
    ],
  },
];
