import { render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';
import PeoplePage from '../../src/pages/people/PeoplePage.svelte';
import { PeopleStore } from '../../src/stores/people.svelte';
import { FakeBridge, settle } from './fake_bridge';
import { ANNA, PEOPLE } from './people_fixtures';
import { wholeText } from './text_match';

let bridge: FakeBridge;
afterEach(() => bridge.uninstall());

async function show(people = PEOPLE) {
  bridge = new FakeBridge({ list_people: people });
  render(PeoplePage, { props: { store: new PeopleStore() } });
  await settle();
  return userEvent.setup();
}

const rows = () => within(screen.getByRole('list', { name: 'People' })).getAllByRole('link');

describe('the people page', () => {
  it('lists everyone in the back end’s order with what the library heard of them', async () => {
    await show();
    expect(rows().map((row) => row.getAttribute('href'))).toEqual(PEOPLE.map((person) => `#/people/${person.id}`));
    const anna = rows()[0]!;
    expect(anna).toHaveTextContent('Anna Berg');
    expect(anna).toHaveTextContent('Designer');
    expect(anna).toHaveTextContent('2 meetings');
    expect(anna).toHaveTextContent('6 min talking');
    expect(rows()[1]).toHaveTextContent('You');
    expect(rows()[2]).toHaveTextContent('Not heard yet');
    expect(screen.getByRole('link', { name: 'Your voice' })).toHaveAttribute('href', '#/voice');
    expect(screen.getByRole('status')).toHaveTextContent('3 people');
  });

  it('narrows as one types, and says so when nobody matches', async () => {
    const user = await show();
    const filter = screen.getByLabelText('Filter people by name');
    await user.type(filter, 'ann');
    expect(rows().map((row) => row.getAttribute('href'))).toEqual([`#/people/${ANNA}`]);
    expect(screen.getByRole('status')).toHaveTextContent('1 of 3');
    await user.type(filter, 'x');
    expect(screen.getByText(wholeText("Nobody's name contains “annx”"))).toBeInTheDocument();
  });

  it('says how people come to be when there is nobody yet', async () => {
    await show([]);
    expect(screen.getByText('Nobody yet')).toBeInTheDocument();
    expect(screen.queryByLabelText('Filter people by name')).toBeNull();
  });
});
