import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';
import PersonPage from '../../src/pages/person/PersonPage.svelte';
import { PeopleStore } from '../../src/stores/people.svelte';
import { PersonStore } from '../../src/stores/person.svelte';
import { FakeBridge, settle } from './fake_bridge';
import { ANNA, ANNA_DETAIL, BERT, MEETING_IDS, NO_TASKS, OWNER, PEOPLE } from './people_fixtures';

let bridge: FakeBridge;
let store: PersonStore;
afterEach(() => {
  store.close();
  bridge.uninstall();
});

async function show(id = ANNA, detail = ANNA_DETAIL) {
  bridge = new FakeBridge({ get_person: detail, person_tasks: NO_TASKS, list_people: PEOPLE });
  store = new PersonStore();
  render(PersonPage, { props: { params: [id], store, people: new PeopleStore() } });
  await settle();
  return userEvent.setup();
}

describe('a person page', () => {
  it('lists their meetings, each opening the meeting page', async () => {
    await show();
    const links = screen.getAllByRole('link').filter((link) => link.getAttribute('href')?.startsWith('#/meetings/'));
    expect(links.map((link) => [link.textContent?.includes('Design review'), link.getAttribute('href')])).toEqual([
      [true, `#/meetings/${MEETING_IDS[0]}`],
      [false, `#/meetings/${MEETING_IDS[1]}`],
    ]);
    expect(screen.getByText('Untitled meeting')).toBeInTheDocument();
  });

  it('saves a field on Enter, and a refused one keeps what was typed with the sentence beside it', async () => {
    const user = await show();
    bridge.refuse('update_person', 'A person needs a name.');
    const name = screen.getByLabelText('Name');
    await user.clear(name);
    await user.type(name, '   {Enter}');
    await settle();
    expect(bridge.callsOf('update_person')).toEqual([{ id: ANNA, patch: { name: '   ' } }]);
    expect(screen.getByRole('alert')).toHaveTextContent('A person needs a name.');
    expect(name).toHaveValue('   ');
    // Escape puts a field back without saving.
    const role = screen.getByLabelText('Role');
    await user.type(role, 'x{Escape}');
    expect(role).toHaveValue('Designer');
    expect(bridge.callsOf('update_person')).toHaveLength(1);
  });

  it('names what a delete does to their meetings and voice before doing it', async () => {
    const user = await show();
    bridge.on('delete_person', null);
    await user.click(screen.getByRole('button', { name: 'Delete…' }));
    const dialog = await screen.findByRole('alertdialog');
    expect(dialog).toHaveTextContent('The speakers named Anna Berg in 2 meetings become unnamed voices again');
    expect(dialog).toHaveTextContent('Their 3 saved voice samples are deleted');
    await user.click(screen.getByRole('button', { name: 'Delete' }));
    await settle();
    expect(bridge.callsOf('delete_person')).toEqual([{ id: ANNA }]);
  });

  it('shows what a merge moves, and never offers to drop the owner', async () => {
    const user = await show();
    bridge.on('merge_people', ANNA_DETAIL);
    await user.click(screen.getByRole('button', { name: 'Merge…' }));
    const dialog = await screen.findByRole('dialog');
    await user.selectOptions(screen.getByLabelText('Same person as'), BERT);
    expect(dialog).toHaveTextContent("Bert Olsen's 0 meetings and saved voice go to Anna Berg");
    // Bert allowed no voice samples, so Anna's go.
    expect(dialog).toHaveTextContent("Anna Berg's saved voice samples are deleted");
    await user.selectOptions(screen.getByLabelText('Same person as'), OWNER);
    expect(screen.getByRole('radio', { name: 'Anna Berg' })).toBeDisabled();
    expect(dialog).toHaveTextContent("Anna Berg's 2 meetings and saved voice go to Åsa Lind");
    await user.click(screen.getByRole('button', { name: 'Merge into Åsa Lind' }));
    await settle();
    expect(bridge.callsOf('merge_people')).toEqual([{ keepId: OWNER, dropId: ANNA }]);
  });
});

describe('the voice switch', () => {
  it('asks before deleting saved samples, and keeps the stored state until the back end takes it', async () => {
    const user = await show();
    bridge.on('update_person', ({ patch }) => ({ ...ANNA_DETAIL, ...(patch as object) }));
    const box = screen.getByRole('checkbox', { name: 'Keep voice samples to recognise them' });
    await user.click(box);
    const dialog = await screen.findByRole('alertdialog');
    expect(dialog).toHaveTextContent('Their 3 saved voice samples are deleted now');
    expect(box).toBeChecked();
    expect(bridge.callsOf('update_person')).toHaveLength(0);
    await user.click(screen.getByRole('button', { name: 'Stop keeping' }));
    await settle();
    expect(bridge.callsOf('update_person')).toEqual([{ id: ANNA, patch: { keepVoice: false } }]);
    expect(box).not.toBeChecked();
  });
});
