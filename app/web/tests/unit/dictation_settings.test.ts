import { render, screen, waitFor, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { DictationView } from '../../src/bridge/types/dictation';
import DictationSection from '../../src/pages/settings/dictation/DictationSection.svelte';
import { chordOf, heldWords } from '../../src/pages/settings/dictation/chord';
import { DictationStore } from '../../src/stores/dictation.svelte';
import { DictationHistoryStore } from '../../src/stores/dictation_history.svelte';
import { dictationItem, dictationState, dictationView, shortcutCheck } from './dictation_fixtures';
import { FakeBridge, answerNewestFirst, holdAnswers, settle } from './fake_bridge';
import { pressSpace } from './quick_presses';

let bridge: FakeBridge;
let store: DictationStore;
let history: DictationHistoryStore;

beforeEach(() => {
  bridge = new FakeBridge({
    get_dictation_settings: () => dictationView(),
    dictation_status: () => dictationState(),
    list_dictations: () => [dictationItem()],
    check_dictation_shortcut: (args: { shortcut: string }) => shortcutCheck({ canonical: args.shortcut, ok: true }),
    pause_dictation_shortcut: null,
  });
  store = new DictationStore();
  history = new DictationHistoryStore();
});

afterEach(() => {
  store.stop();
  bridge.uninstall();
});

async function show() {
  const shown = render(DictationSection, { props: { store, history } });
  await settle();
  return { user: userEvent.setup(), ...shown };
}

const control = (label: string) => screen.getByLabelText(label) as HTMLInputElement | HTMLSelectElement;
const shownValue = (element: HTMLInputElement | HTMLSelectElement) =>
  element instanceof HTMLInputElement && element.type === 'checkbox' ? element.checked : element.value;

describe('a dictation setting', () => {
  // Each control, what the person does to it, the patch it sends and the
  // value it shows before.
  const controls: [string, (user: ReturnType<typeof userEvent.setup>, element: HTMLElement) => Promise<void>, object, unknown][] = [
    ['Dictation', (user, el) => user.click(el), { enabled: false }, true],
    ['How the shortcut works', (user, el) => user.selectOptions(el, 'toggle'), { mode: 'toggle' }, 'hold'],
    ['Where it goes', (user, el) => user.selectOptions(el, 'copy'), { output: 'copy' }, 'paste'],
    ['Keep the speech engine ready', (user, el) => user.selectOptions(el, 'h1'), { keepWarm: 'h1' }, 'm15'],
    ['In meetings', (user, el) => user.click(el), { skipInMeetings: false }, true],
  ];

  it.each(controls)('%s: a refused change shows its sentence and the saved value again', async (label, act, patch, saved) => {
    bridge.refuse('set_dictation_settings', 'io: Permission denied');
    const { user } = await show();
    await act(user, control(label));
    await settle();
    expect(bridge.callsOf('set_dictation_settings')).toEqual([{ patch }]);
    expect(shownValue(control(label))).toBe(saved);
    const row = control(label).closest('.setting') as HTMLElement;
    expect(within(row).getByRole('alert')).toHaveTextContent('io: Permission denied');
  });

  // Four quick presses: the first goes, each later one takes the place of
  // the one still waiting, and the box and what is stored end on the last
  // (answered at once, newest first, they would end on the first).
  it.each([
    ['Paste in Restricted mode', 'pasteOnWorkPc'],
    ['Keep the clipboard', 'restoreClipboard'],
    ['In meetings', 'skipInMeetings'],
  ] as const)('%s: four quick presses of Space end on the last, whatever order the answers come in', async (label, key) => {
    let stored = dictationView({ workPcNotice: 'Restricted mode is on.' });
    bridge.on('get_dictation_settings', () => stored);
    const held = holdAnswers(bridge, 'set_dictation_settings', (args) => (stored = { ...stored, ...(args.patch as object) }));
    await show();
    const box = control(label) as HTMLInputElement;
    const before = box.checked;
    await pressSpace(box, 4);
    await answerNewestFirst(held);
    expect(box.checked).toBe(before);
    expect(stored[key]).toBe(before);
    expect(bridge.callsOf('set_dictation_settings')).toHaveLength(2);
  });

  it('shows what the back end saved after a change it takes', async () => {
    bridge.on('set_dictation_settings', () => dictationView({ mode: 'toggle' }));
    const { user } = await show();
    await user.selectOptions(control('How the shortcut works'), 'toggle');
    await settle();
    expect(control('How the shortcut works').value).toBe('toggle');
    expect(screen.getByText(/Press it to start and again to stop/)).toBeInTheDocument();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('adds a word to the dictation words and shows the list the back end saved', async () => {
    bridge.on('get_dictation_settings', () => dictationView({ words: ['Orvek'] }));
    bridge.on('set_dictation_settings', () => dictationView({ words: ['Orvek', 'Anna Berg'] }));
    const { user } = await show();
    await user.type(control('Words to know'), 'Anna  Berg');
    await user.click(screen.getByRole('button', { name: 'Add' }));
    await settle();
    expect(bridge.callsOf('set_dictation_settings')).toEqual([{ patch: { words: ['Orvek', 'Anna Berg'] } }]);
    expect(screen.getByRole('button', { name: 'Remove Anna Berg' })).toBeInTheDocument();
  });

  it('shows Restricted mode’s notice and offers to paste anyway', async () => {
    bridge.on('get_dictation_settings', () =>
      dictationView({
        effectiveOutput: 'copy',
        workPcNotice: 'Restricted mode is on, so dictation copies the text. Paste it with Ctrl+V.',
      }),
    );
    await show();
    expect(screen.getByText('Restricted mode is on, so dictation copies the text. Paste it with Ctrl+V.')).toBeInTheDocument();
    expect(control('Paste in Restricted mode')).not.toBeChecked();
    // Copying anyway: putting the clipboard back has nothing to do.
    expect(screen.queryByLabelText('Keep the clipboard')).toBeNull();
  });
});

describe('the dictation shortcut', () => {
  const CTRL_ALT_K = '{Control>}{Alt>}k{/Alt}{/Control}';

  async function record() {
    const shown = await show();
    await shown.user.click(screen.getByRole('button', { name: 'Change shortcut' }));
    await settle();
    return shown;
  }

  // What the back end says of the chord, what the section then shows, and
  // whether it is saved (and the recorder closes).
  const cases: [string, Partial<ReturnType<typeof shortcutCheck>>, string | null, boolean][] = [
    ['free', { ok: true }, null, true],
    [
      'free, but the desktop uses it',
      { ok: true, conflict: 'Linux switches to the next input source with it.' },
      'Linux switches to the next input source with it.',
      true,
    ],
    ['held by another program', { taken: true }, 'Control + Alt + K is taken by another app.', false],
  ];

  it.each(cases)('a chord %s', async (_case, answer, shown, saved) => {
    bridge.on('check_dictation_shortcut', () =>
      shortcutCheck({ canonical: 'Ctrl+Alt+K', display: 'Control + Alt + K', ...answer }),
    );
    bridge.on('set_dictation_settings', () =>
      dictationView({ shortcut: 'Ctrl+Alt+K', shortcutDisplay: 'Control + Alt + K' }),
    );
    const { user } = await record();
    await user.keyboard(CTRL_ALT_K);
    await settle();
    expect(bridge.callsOf('check_dictation_shortcut').at(-1)).toEqual({ shortcut: 'Ctrl+Alt+KeyK' });
    expect(bridge.callsOf('set_dictation_settings')).toEqual(saved ? [{ patch: { shortcut: 'Ctrl+Alt+K' } }] : []);
    if (shown) expect(screen.getByText(shown)).toBeInTheDocument();
    expect(screen.queryByPlaceholderText(/Press the new shortcut/) === null).toBe(saved);
    if (saved) expect(screen.getByText('Control + Alt + K')).toBeInTheDocument();
  });

  it('keeps recording after a chord that is no shortcut, or one the desktop refuses when saved', async () => {
    bridge.on('check_dictation_shortcut', (args) =>
      args.shortcut === 'Shift+KeyA'
        ? shortcutCheck({ error: 'Use Control, Alt or Super with that key, so it never fires while you type.' })
        : shortcutCheck({ canonical: 'Ctrl+Alt+K', display: 'Control + Alt + K', ok: true }),
    );
    bridge.refuse('set_dictation_settings', 'Control + Alt + K is taken by another app.');
    const { user } = await record();
    await user.keyboard('{Shift>}a{/Shift}');
    await settle();
    expect(screen.getByRole('alert')).toHaveTextContent('Use Control, Alt or Super with that key');
    await user.keyboard(CTRL_ALT_K);
    await settle();
    expect(screen.getByRole('alert')).toHaveTextContent('Control + Alt + K is taken by another app.');
    expect(screen.getByPlaceholderText(/Press the new shortcut/)).toHaveFocus();
    expect(bridge.callsOf('pause_dictation_shortcut')).toEqual([{ paused: true }]);
  });

  it.each<[string, (user: ReturnType<typeof userEvent.setup>, unmount: () => void) => Promise<void>]>([
    ['Escape', (user) => user.keyboard('{Escape}')],
    ['Tab away', (user) => user.tab()],
    ['the page left', async (_user, unmount) => unmount()],
  ])('gives the shortcut back once recording ends by %s', async (_way, end) => {
    const { user, unmount } = await record();
    expect(bridge.callsOf('pause_dictation_shortcut')).toEqual([{ paused: true }]);
    await user.keyboard('{Control>}');
    expect(screen.getByPlaceholderText(/Press the new shortcut/)).toHaveValue('Control + …');
    await user.keyboard('{/Control}');
    await end(user, unmount);
    await settle();
    expect(bridge.callsOf('pause_dictation_shortcut')).toEqual([{ paused: true }, { paused: false }]);
    expect(bridge.callsOf('set_dictation_settings')).toEqual([]);
  });
});

describe('a pressed chord', () => {
  const press = (init: KeyboardEventInit) => new KeyboardEvent('keydown', init);

  it.each<[KeyboardEventInit, string | null]>([
    [{ key: 'k', code: 'KeyK', ctrlKey: true, altKey: true }, 'Ctrl+Alt+KeyK'],
    [{ key: '$', code: 'Digit4', shiftKey: true, metaKey: true }, 'Shift+Super+Digit4'],
    [{ key: ' ', code: 'Space', altKey: true }, 'Alt+Space'],
    [{ key: 'F13', code: 'F13' }, 'F13'],
    [{ key: '7', code: 'Numpad7', ctrlKey: true }, 'Ctrl+Digit7'],
    [{ key: 'Control', code: 'ControlLeft', ctrlKey: true }, null],
  ])('%o reads %s', (init, chord) => {
    expect(chordOf(press(init))).toBe(chord);
  });

  it('names the held modifiers in the platform’s words', () => {
    const held = press({ key: 'Alt', ctrlKey: true, altKey: true, metaKey: true });
    expect(heldWords(held, 'linux')).toBe('Control + Alt + Super + …');
    expect(heldWords(held, 'macos')).toBe('Control + Option + Cmd + …');
  });
});

describe('the state of dictation', () => {
  it('follows "dictation://state" in order, keeps how the last take ended, and lists it', async () => {
    const { user } = await show();
    bridge.emit('dictation://state', dictationState({ seq: 3, phase: 'listening', elapsedMs: 4200, level: 0.5 }));
    bridge.emit('dictation://state', dictationState({ seq: 2, phase: 'idle' }));
    await settle();
    expect(screen.getByText('Listening')).toBeInTheDocument();
    expect(screen.getByText('0:04')).toBeInTheDocument();

    bridge.on('list_dictations', () => [dictationItem({ id: '01JD0000000000000000000002', text: 'Hello there' }), dictationItem()]);
    bridge.emit('dictation://state', dictationState({ seq: 4, phase: 'done', preview: 'Hello there', output: 'paste' }));
    bridge.emit('dictation://state', dictationState({ seq: 5, phase: 'idle' }));
    await settle();
    expect(screen.getByText('Hello there', { selector: 'blockquote' })).toBeInTheDocument();
    expect(within(screen.getByRole('list', { name: 'Dictations' })).getAllByRole('listitem')).toHaveLength(2);

    bridge.on('toggle_dictation', null);
    await user.click(screen.getByRole('button', { name: 'Start dictation' }));
    expect(bridge.callsOf('toggle_dictation')).toHaveLength(1);
    bridge.emit('dictation://state', dictationState({ seq: 6, phase: 'listening' }));
    bridge.refuse('cancel_dictation', 'This part of Orvek did not start. Quit and reopen Orvek to try again.');
    await settle();
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    await settle();
    expect(bridge.callsOf('cancel_dictation')).toHaveLength(1);
    expect(screen.getByRole('alert')).toHaveTextContent('This part of Orvek did not start.');
  });
});

describe('dictation’s permissions', () => {
  // Where a permission stands, the button that moves it on, and the
  // command that button sends.
  it.each<[string, Partial<DictationView>, string, string, object]>([
    ['a microphone never asked', { micAccess: 'not_asked' }, 'Allow the microphone', 'request_dictation_permission', { kind: 'microphone' }],
    ['a refused microphone', { micAccess: 'denied' }, 'Open Settings', 'open_dictation_permission_settings', { kind: 'microphone' }],
    ['typing into other apps not allowed', { accessibilityNeeded: true }, 'Allow', 'request_dictation_permission', { kind: 'accessibility' }],
  ])('%s', async (_case, view, button, command, args) => {
    bridge.on('get_dictation_settings', () => dictationView(view));
    bridge.refuse(command, 'Settings could not be opened.');
    const { user } = await show();
    await user.click(screen.getByRole('button', { name: button }));
    await settle();
    expect(bridge.callsOf(command)).toEqual([args]);
    expect(screen.getByRole('alert')).toHaveTextContent('Settings could not be opened.');
  });

  it('shows the microphone allowed once the request answers', async () => {
    bridge.on('get_dictation_settings', () => dictationView({ micAccess: 'not_asked' }));
    bridge.on('request_dictation_permission', () => dictationView({ micAccess: 'granted' }));
    const { user } = await show();
    await user.click(screen.getByRole('button', { name: 'Allow the microphone' }));
    await settle();
    expect(screen.queryByRole('button', { name: 'Allow the microphone' })).toBeNull();
    expect(screen.getAllByText('Allowed')).toHaveLength(2);
  });
});

describe('the dictation history', () => {
  it('clears only after the question is answered', async () => {
    bridge.on('clear_dictations', 1);
    const { user } = await show();
    await user.click(screen.getByRole('button', { name: 'Clear history' }));
    await user.click(within(await screen.findByRole('alertdialog')).getByRole('button', { name: 'Cancel' }));
    expect(bridge.callsOf('clear_dictations')).toEqual([]);
    expect(screen.getByText('Send the minutes to Anna')).toBeInTheDocument();
    // The question fades out before it goes, its own "Clear history" with it.
    await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());

    await user.click(screen.getByRole('button', { name: 'Clear history' }));
    await user.click(within(await screen.findByRole('alertdialog')).getByRole('button', { name: 'Clear history' }));
    await settle();
    expect(bridge.callsOf('clear_dictations')).toHaveLength(1);
    expect(screen.getByText('No dictations kept yet.')).toBeInTheDocument();
  });

  it('asks before it stops keeping dictations, since that deletes them', async () => {
    let saved: DictationView = dictationView();
    bridge.on('set_dictation_settings', (args) => (saved = dictationView({ ...(args.patch as object) })));
    const { user } = await show();
    await user.selectOptions(control('Keep dictations'), 'off');
    const question = await screen.findByRole('alertdialog', { name: 'Stop keeping dictations?' });
    expect(control('Keep dictations').value).toBe('week');
    expect(bridge.callsOf('set_dictation_settings')).toEqual([]);
    bridge.on('list_dictations', []);
    await user.click(within(question).getByRole('button', { name: 'Delete them' }));
    await settle();
    expect(bridge.callsOf('set_dictation_settings')).toEqual([{ patch: { history: 'off' } }]);
    expect(saved.history).toBe('off');
    expect(control('Keep dictations').value).toBe('off');
  });

  it('copies an entry and shows a refusal beside it', async () => {
    bridge.on('copy_dictation', null);
    const { user } = await show();
    await user.click(screen.getByRole('button', { name: 'Copy' }));
    expect(await screen.findByRole('button', { name: 'Copied' })).toBeInTheDocument();
    bridge.refuse('delete_dictation', 'database is locked');
    await user.click(screen.getByRole('button', { name: /Delete the dictation/ }));
    await settle();
    expect(screen.getByRole('alert')).toHaveTextContent('database is locked');
    expect(screen.getByText('Send the minutes to Anna')).toBeInTheDocument();
  });
});
