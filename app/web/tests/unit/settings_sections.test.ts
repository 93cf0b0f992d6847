import { render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { SettingsPatch, SettingsView } from '../../src/bridge/types/shell';
import AudioSection from '../../src/pages/settings/audio/AudioSection.svelte';
import GeneralSection from '../../src/pages/settings/general/GeneralSection.svelte';
import Vocabulary from '../../src/pages/settings/Vocabulary.svelte';
import { AudioDevicesStore } from '../../src/stores/audio_devices.svelte';
import { PermissionsStore } from '../../src/stores/permissions.svelte';
import { SettingsStore } from '../../src/stores/settings.svelte';
import { FakeBridge, Refusal, holdAnswers, settle } from './fake_bridge';
import { pressSpace } from './quick_presses';
import { settingsView } from './settings_fixtures';

const EMPTY_NAME = 'The device name cannot be empty.';
const NOT_SAVED = 'The settings could not be saved.';

let bridge: FakeBridge;
let view: SettingsView;
let store: SettingsStore;

// A back end that keeps the settings as set_settings would: the name
// trimmed, a blank one refused, everything else stored.
beforeEach(async () => {
  view = settingsView();
  bridge = new FakeBridge({
    get_settings: () => view,
    set_settings: (args: Record<string, unknown>) => {
      const patch = args.patch as SettingsPatch;
      if (patch.deviceName !== undefined && patch.deviceName.trim() === '') throw new Refusal(EMPTY_NAME);
      view = { ...view, ...patch, deviceName: patch.deviceName?.trim() ?? view.deviceName };
      return view;
    },
    audio_devices: { inputs: ['TestMic', 'Headset'], outputs: ['SystemOut'], defaultInput: 'TestMic', defaultOutput: 'SystemOut' },
    microphone_permission: 'authorized',
    notification_permission: 'not_asked',
    request_notification_permission: 'allowed',
  });
  store = new SettingsStore();
  await store.load();
});

afterEach(() => bridge.uninstall());

async function general() {
  render(GeneralSection, { props: { store } });
  await settle();
  return userEvent.setup();
}

describe('general settings', () => {
  it('saves a changed name as the back end keeps it, and a refused one shows its sentence and the saved name', async () => {
    const user = await general();
    const name = screen.getByLabelText('Device name') as HTMLInputElement;

    await user.clear(name);
    await user.type(name, '  Desk  {Enter}');
    await settle();
    expect(bridge.callsOf('set_settings')).toEqual([{ patch: { deviceName: '  Desk  ' } }]);
    expect(name.value).toBe('Desk');

    await user.clear(name);
    await user.type(name, '   ');
    await user.tab();
    await settle();
    expect(screen.getByRole('alert')).toHaveTextContent(EMPTY_NAME);
    expect(name.value).toBe('Desk');
    expect(view.deviceName).toBe('Desk');
  });

  it.each<[string, string, (user: ReturnType<typeof userEvent.setup>) => Promise<void>, () => unknown]>([
    [
      'theme',
      'Theme',
      (user) => user.selectOptions(screen.getByLabelText('Theme'), 'dark'),
      () => (screen.getByLabelText('Theme') as HTMLSelectElement).value,
    ],
    [
      'engine',
      'Speech engine',
      (user) => user.selectOptions(screen.getByLabelText('Speech engine'), 'onnx'),
      () => (screen.getByLabelText('Speech engine') as HTMLSelectElement).value,
    ],
    [
      'workPcMode',
      'Restricted mode',
      (user) => user.click(screen.getByLabelText('Restricted mode')),
      () => (screen.getByLabelText('Restricted mode') as HTMLInputElement).checked,
    ],
  ])('a refused change of %s shows the sentence beside it and the saved value again', async (key, label, act, shown) => {
    const user = await general();
    const before = shown();
    bridge.refuse('set_settings', NOT_SAVED);
    await act(user);
    await settle();
    expect(Object.keys(bridge.callsOf('set_settings')[0]!.patch as object)).toEqual([key]);
    const row = screen.getByLabelText(label).closest('.setting') as HTMLElement;
    expect(within(row).getByRole('alert')).toHaveTextContent(NOT_SAVED);
    expect(shown()).toBe(before);
  });

  // Holds each set_settings answer until the test lets it go.
  const holdSaves = () =>
    holdAnswers(bridge, 'set_settings', (args) => (view = { ...view, ...(args.patch as SettingsPatch) }));

  it('keeps a control enabled and focused while its change is saved, and sends only the newest change made meanwhile', async () => {
    const held = holdSaves();
    const user = await general();
    const theme = screen.getByLabelText('Theme') as HTMLSelectElement;
    theme.focus();
    for (const choice of ['light', 'dark', 'light', 'system']) {
      await user.selectOptions(theme, choice);
      await settle();
      expect(theme).toHaveFocus();
      expect(theme).toBeEnabled();
      expect(theme).toHaveAttribute('aria-busy', 'true');
    }
    // The first change is on its way; of those made meanwhile only the
    // newest goes, after it, and the control keeps showing it and stays
    // busy until it is answered.
    expect(bridge.callsOf('set_settings')).toEqual([{ patch: { theme: 'light' } }]);
    held.shift()!();
    await settle();
    expect(theme.value).toBe('system');
    expect(theme).toHaveAttribute('aria-busy', 'true');
    expect(bridge.callsOf('set_settings')).toEqual([{ patch: { theme: 'light' } }, { patch: { theme: 'system' } }]);
    held.shift()!();
    await settle();
    expect(theme.value).toBe('system');
    expect(theme).toHaveAttribute('aria-busy', 'false');
    expect(store.theme).toBe('system');
  });

  it('keeps a checkbox enabled and focused while its presses are saved, and ends on the last press', async () => {
    const held = holdSaves();
    await general();
    const box = screen.getByLabelText('Restricted mode') as HTMLInputElement;
    const before = box.checked;
    await pressSpace(box, 3, () => expect(box).toHaveAttribute('aria-busy', 'true'));
    while (held.length > 0) {
      held.shift()!();
      await settle();
    }
    expect(box.checked).toBe(!before);
    expect(view.workPcMode).toBe(!before);
    expect(box).toHaveAttribute('aria-busy', 'false');
  });

  it('switches the theme the window follows as soon as the change is saved', async () => {
    const user = await general();
    await user.selectOptions(screen.getByLabelText('Theme'), 'dark');
    await settle();
    expect(bridge.callsOf('set_settings')).toEqual([{ patch: { theme: 'dark' } }]);
    expect(store.theme).toBe('dark');
  });

  it('edits the vocabulary as a list: adds an entry, not one already there, and removes one', async () => {
    const user = await general();
    const field = screen.getByLabelText('Vocabulary') as HTMLInputElement;

    await user.type(field, '  Zed   Labs {Enter}');
    await settle();
    expect(bridge.callsOf('set_settings').at(-1)).toEqual({ patch: { lexicon: ['Acme Corp', 'Zed Labs'] } });
    expect(screen.getByRole('list', { name: 'Vocabulary entries' })).toHaveTextContent('Zed Labs');
    expect(field.value).toBe('');

    await user.type(field, 'acme corp{Enter}');
    await settle();
    expect(screen.getByText('“Acme Corp” is in the vocabulary already.')).toBeInTheDocument();
    expect(bridge.callsOf('set_settings')).toHaveLength(1);

    await user.click(screen.getByRole('button', { name: 'Remove Acme Corp' }));
    await settle();
    expect(bridge.callsOf('set_settings').at(-1)).toEqual({ patch: { lexicon: ['Zed Labs'] } });
  });

  it('keeps the focus on a vocabulary button pressed while the list is saved, and takes no change from it', async () => {
    const asked: string[][] = [];
    render(Vocabulary, { props: { id: 'words', words: ['Acme Corp'], saving: true, onchange: (words: string[]) => void asked.push(words) } });
    const user = userEvent.setup();
    await user.type(screen.getByRole('textbox'), 'Zed');
    for (const name of ['Remove Acme Corp', 'Add']) {
      const button = screen.getByRole('button', { name });
      await user.click(button);
      expect(button).toHaveFocus();
    }
    expect(asked).toEqual([]);
  });

  it('keeps a typed entry in the field when the list could not be saved', async () => {
    const user = await general();
    bridge.refuse('set_settings', NOT_SAVED);
    const field = screen.getByLabelText('Vocabulary') as HTMLInputElement;
    await user.type(field, 'Zed{Enter}');
    await settle();
    expect(field.value).toBe('Zed');
    expect(screen.getByRole('alert')).toHaveTextContent(NOT_SAVED);
    expect(screen.getByRole('list', { name: 'Vocabulary entries' })).not.toHaveTextContent('Zed');
  });

  it('says why the settings could not be read and reads them again on request', async () => {
    bridge.refuse('get_settings', 'Something went wrong in the app. Try again.');
    store = new SettingsStore();
    await store.load();
    const user = await general();
    expect(screen.getByRole('alert')).toHaveTextContent('Something went wrong in the app. Try again.');
    bridge.on('get_settings', () => view);
    await user.click(screen.getByRole('button', { name: 'Try again' }));
    await settle();
    expect(screen.getByLabelText('Device name')).toHaveValue('Studio');
  });
});

describe('audio settings', () => {
  async function audio() {
    render(AudioSection, { props: { store, devices: new AudioDevicesStore(), permissions: new PermissionsStore() } });
    await settle();
    return userEvent.setup();
  }

  it('chooses a microphone by name and the default again as none, keeping a chosen one that is gone', async () => {
    view = { ...view, outputDevice: 'Old speakers' };
    await store.load();
    const user = await audio();
    const mic = screen.getByLabelText('Microphone') as HTMLSelectElement;
    expect(mic.options[0]).toHaveTextContent('The desktop’s default (\u2068TestMic\u2069)');
    expect(screen.getByLabelText('System audio')).toHaveTextContent('\u2068Old speakers\u2069 (not connected)');

    await user.selectOptions(mic, 'Headset');
    await settle();
    await user.selectOptions(mic, '');
    await settle();
    expect(bridge.callsOf('set_settings')).toEqual([{ patch: { micDevice: 'Headset' } }, { patch: { micDevice: null } }]);
  });

  it('a refused device choice shows its sentence and the saved device', async () => {
    const user = await audio();
    bridge.refuse('set_settings', NOT_SAVED);
    const mic = screen.getByLabelText('Microphone') as HTMLSelectElement;
    await user.selectOptions(mic, 'Headset');
    await settle();
    expect(mic.value).toBe('');
    expect(within(mic.closest('.setting') as HTMLElement).getByRole('alert')).toHaveTextContent(NOT_SAVED);
  });

  it('shows where the permissions stand and asks for notifications while they were never asked', async () => {
    const user = await audio();
    expect(screen.getByLabelText('Microphone access')).toHaveTextContent('Allowed');
    expect(screen.queryByRole('button', { name: 'Allow the microphone' })).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Allow notifications' }));
    await settle();
    expect(screen.getByLabelText('Notifications')).toHaveTextContent('Allowed');
    expect(screen.queryByRole('button', { name: 'Allow notifications' })).toBeNull();
  });

  it('says beside the buttons why a settings page did not open', async () => {
    const closed = "Settings did not open. Open it from your desktop's menu, then go to Privacy.";
    bridge.refuse('open_privacy_settings', closed);
    const user = await audio();
    await user.click(screen.getByRole('button', { name: 'Open sound settings' }));
    await user.click(screen.getByRole('button', { name: 'Open microphone settings' }));
    await settle();
    expect(bridge.callsOf('open_privacy_settings')).toEqual([{ kind: 'system_audio' }, { kind: 'microphone' }]);
    expect(screen.getAllByRole('alert').map((line) => line.textContent)).toEqual([closed, closed]);
  });
});
