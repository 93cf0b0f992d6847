import { render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import Speakers from '../../src/pages/meeting/sections/Speakers.svelte';
import { SpeakersStore } from '../../src/stores/speakers.svelte';
import { FakeBridge, settle } from './fake_bridge';
import { BERT, detailOf, MEETING_ID, PEOPLE } from './speakers_fixtures';

const NAMED = { kind: 'named', personId: BERT, meetingIds: [MEETING_ID], enrolled: true };

let bridge: FakeBridge;
let store: SpeakersStore;

beforeEach(() => {
  bridge = new FakeBridge({
    list_people: PEOPLE,
    clips_for: [{ startMs: 40_000, endMs: 46_500, text: 'We should ship the beta next week.' }],
    rename_speaker: NAMED,
    merge_speakers: null,
    undo_auto: null,
  });
  store = new SpeakersStore();
});

afterEach(() => bridge.uninstall());

async function show(detail = detailOf()) {
  const shown = render(Speakers, { props: { meetingId: MEETING_ID, detail, store } });
  await settle();
  return { user: userEvent.setup(), ...shown };
}

const row = (name: string) => screen.getByRole('listitem', { name });

async function openMenu(user: ReturnType<typeof userEvent.setup>, name: string) {
  await user.click(screen.getByRole('button', { name: `Change ${name}` }));
  return screen.findByRole('menu');
}

async function openRename(user: ReturnType<typeof userEvent.setup>, name: string) {
  await openMenu(user, name);
  await user.click(screen.getByRole('menuitem', { name: 'Rename…' }));
  const dialog = await screen.findByRole('dialog', { name: `Rename ${name}` });
  await settle();
  return dialog;
}

describe('the speakers of a meeting', () => {
  it('shows each speaker with its share of the talk and how it was named', async () => {
    await show();
    for (const [name, share, state] of [
      ['Anna Berg', '60%', 'Named automatically'],
      ['Speaker 2', '30%', 'Not named yet'],
      ['Speaker 3', '10%', 'Not confirmed yet'],
    ]) {
      const speaker = row(name!);
      expect(within(speaker).getByText(name!)).toBeInTheDocument();
      expect(within(speaker).getByText(new RegExp(`^${share!.replace('%', '\\s?%')}$`))).toBeInTheDocument();
      expect(within(speaker).getByText(state!)).toBeInTheDocument();
    }
  });

  it('offers only the repairs a speaker allows', async () => {
    const { user } = await show(
      detailOf({
        speakers: [
          ...detailOf().speakers,
          { key: 'imp:1', name: 'Dana from the file', colorIdx: null, state: 'from_transcript' },
        ],
      }),
    );
    // A name from an imported transcript has nothing to repair.
    expect(screen.queryByRole('button', { name: 'Change Dana from the file' })).toBeNull();

    const anna = await openMenu(user, 'Anna Berg');
    expect(within(anna).getAllByRole('menuitem').map((item) => item.textContent?.trim())).toEqual([
      'Rename…',
      'Undo automatic naming',
    ]);
    await user.keyboard('{Escape}');
    const second = await openMenu(user, 'Speaker 2');
    expect(within(second).getAllByRole('menuitem').map((item) => item.textContent?.trim())).toEqual([
      'Rename…',
      'Same person as…',
    ]);
  });

  it('renames a speaker after a person picked from those offered as one types', async () => {
    const { user } = await show();
    const dialog = await openRename(user, 'Speaker 2');
    expect(bridge.callsOf('clips_for')).toEqual([{ meetingId: MEETING_ID, speakerKey: 'sys:0' }]);
    expect(within(dialog).getByText('We should ship the beta next week.')).toBeInTheDocument();

    const field = within(dialog).getByRole('combobox', { name: 'Name for Speaker 2' });
    expect(field).toHaveFocus();
    await user.type(field, 'ber');
    const offered = await screen.findByRole('listbox');
    expect(within(offered).getAllByRole('option').map((option) => option.textContent?.trim())).toEqual([
      'Add “ber” as a new person',
      'Bert Lindqvist',
      'Anna Berg',
      'Robert Kahn',
    ]);
    await user.click(within(offered).getByRole('option', { name: 'Bert Lindqvist' }));
    await settle();
    expect(bridge.callsOf('rename_speaker')).toEqual([{ meetingId: MEETING_ID, speakerKey: 'sys:0', answer: { person: BERT } }]);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('makes a new person of a name nobody has on Enter, and keeps the text beside a refusal', async () => {
    bridge.refuse('rename_speaker', 'The people database could not be read or written.');
    const { user } = await show();
    const dialog = await openRename(user, 'Speaker 3');
    const field = within(dialog).getByRole('combobox', { name: 'Name for Speaker 3' });
    await user.type(field, 'Chris Doe{Enter}');
    await settle();
    expect(bridge.callsOf('rename_speaker')).toEqual([
      { meetingId: MEETING_ID, speakerKey: 'sys:1', answer: { newPerson: { name: 'Chris Doe' } } },
    ]);
    expect(within(dialog).getByRole('alert')).toHaveTextContent('The people database could not be read or written.');
    expect(field).toHaveValue('Chris Doe');

    // Enter on a name somebody has names that person, whatever its case.
    bridge.on('rename_speaker', NAMED);
    await user.clear(field);
    await user.type(field, 'bert lindqvist');
    await user.keyboard('{Escape}{Enter}');
    await settle();
    expect(bridge.callsOf('rename_speaker').at(-1)).toMatchObject({ answer: { person: BERT } });
  });

  it('asks before giving a name the voice does not match, then names anyway', async () => {
    bridge.on('rename_speaker', (args: Record<string, unknown>) => (args.force ? NAMED : { kind: 'probableWrongName', bestSimilarity: 0.1 }));
    const { user } = await show();
    const dialog = await openRename(user, 'Speaker 2');
    await user.type(within(dialog).getByRole('combobox'), 'Bert Lindqvist{Enter}');
    await settle();
    expect(within(dialog).getByRole('alert')).toHaveTextContent('This voice sounds unlike the voice saved for Bert Lindqvist.');
    await user.click(within(dialog).getByRole('button', { name: 'Name anyway' }));
    await settle();
    expect(bridge.callsOf('rename_speaker').at(-1)).toEqual({
      meetingId: MEETING_ID,
      speakerKey: 'sys:0',
      answer: { person: BERT },
      force: true,
    });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('folds a speaker into another of its track, and shows a refusal under its row', async () => {
    bridge.refuse('merge_speakers', 'These two are named as different people. Rename one of them first.');
    const { user } = await show();
    await openMenu(user, 'Speaker 2');
    await user.click(screen.getByRole('menuitem', { name: 'Same person as…' }));
    await user.click(await screen.findByRole('menuitem', { name: 'Speaker 3' }));
    await settle();
    expect(bridge.callsOf('merge_speakers')).toEqual([{ meetingId: MEETING_ID, keepKey: 'sys:1', dropKey: 'sys:0' }]);
    expect(within(row('Speaker 2')).getByRole('alert')).toHaveTextContent(
      'These two are named as different people. Rename one of them first.',
    );
  });

  it('takes back a name the app gave by itself', async () => {
    const { user } = await show();
    await openMenu(user, 'Anna Berg');
    await user.click(screen.getByRole('menuitem', { name: 'Undo automatic naming' }));
    await settle();
    expect(bridge.callsOf('undo_auto')).toEqual([{ meetingId: MEETING_ID, speakerKey: 'mic:0' }]);
  });

  // Detection reads the audio of a transcribed meeting.
  it.each([
    ['ready', true, true],
    ['ready', false, false],
    ['failed', true, false],
    ['processing', true, false],
  ] as const)('offers to detect the speakers of a %s meeting again only with its audio (%s)', async (status, audio, offered) => {
    const detail = detailOf({ audioToTranscribe: audio });
    await show({ ...detail, meeting: { ...detail.meeting, status } });
    expect(screen.queryByRole('button', { name: 'Detect speakers again' }) !== null).toBe(offered);
  });

  it('detects the speakers again with its progress, then says what it found or why it could not', async () => {
    let finish: (value: unknown) => void = () => {};
    bridge.on('redetect_speakers', () => new Promise((resolve) => (finish = resolve)));
    const { user } = await show();
    const button = screen.getByRole('button', { name: 'Detect speakers again' });
    await user.click(button);
    expect(button).toBeDisabled();
    bridge.emit('pipeline://progress', { id: MEETING_ID, stage: 'speakers', fraction: 0.25 });
    await settle();
    expect(screen.getByRole('progressbar', { name: 'Detecting speakers again' })).toHaveAttribute('aria-valuenow', '25');

    finish({ speakers: 3, folded: 1, droppedEcho: 0 });
    await settle();
    expect(screen.queryByRole('progressbar')).toBeNull();
    expect(screen.getByRole('status')).toHaveTextContent('Found 3 speakers (1 short voice joined to another).');

    bridge.refuse('redetect_speakers', 'The meeting is still being processed.');
    await user.click(button);
    await settle();
    expect(screen.getByRole('alert')).toHaveTextContent('The meeting is still being processed.');
    expect(button).toBeEnabled();
  });
});
