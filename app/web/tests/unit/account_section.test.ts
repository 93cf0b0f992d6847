import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AccountView, SignInPoll, SignInStart } from '../../src/bridge/types/account';
import AccountSection from '../../src/pages/settings/account/AccountSection.svelte';
import { AccountStore } from '../../src/stores/account.svelte';
import { SIGN_IN_ENDINGS, SignInStore } from '../../src/stores/account_sign_in.svelte';
import { FakeBridge, settle } from './fake_bridge';

const OUT: AccountView = { signedIn: false, email: null, onboardingDone: true };
const IN: AccountView = { signedIn: true, email: null, onboardingDone: true };
const STARTED: SignInStart = {
  userCode: 'AB12-CD34',
  url: 'http://127.0.0.1:9/device/?user_code=AB12CD34',
  expiresAt: Date.UTC(2026, 11, 19, 12, 0),
  intervalMs: 40,
};
const UNREACHABLE = 'Orvek could not reach accounts.tallowby.com. Check the connection, then try again.';

const poll = (status: SignInPoll['status'], extra: Partial<SignInPoll> = {}): SignInPoll => ({
  status,
  message: null,
  account: null,
  ...extra,
});

let bridge: FakeBridge;
let account: AccountStore;
let signIn: SignInStore;
// What the next polls answer, in order; "pending" once they run out. A
// promise holds its poll's answer back until the test lets it go.
let polls: Array<SignInPoll | Promise<SignInPoll>>;

beforeEach(() => {
  polls = [];
  bridge = new FakeBridge({
    get_account: OUT,
    sign_in_start: STARTED,
    sign_in_poll: () => polls.shift() ?? poll('pending'),
    sign_in_cancel: null,
    sign_out: OUT,
  });
  account = new AccountStore();
  account.start();
  signIn = new SignInStore(account);
});

afterEach(() => {
  signIn.stop();
  account.stop();
  bridge.uninstall();
});

// A few poll intervals of the fake sign-in.
const intervals = (count: number) => new Promise((done) => setTimeout(done, STARTED.intervalMs * count + 20));

async function show() {
  await account.load();
  render(AccountSection, { props: { account, signIn } });
  await settle();
  return userEvent.setup();
}

describe('the account section', () => {
  it('signs in with the code the page shows, asking until it is confirmed, and signs out', async () => {
    // The confirmation waits until the code has been read, as a person reads
    // it before typing it elsewhere: on a busy machine two quick polls would
    // otherwise end the sign-in before the code was ever checked.
    let confirm!: () => void;
    const confirmed = new Promise<SignInPoll>((resolve) => (confirm = () => resolve(poll('done', { account: IN }))));
    polls = [poll('pending'), confirmed];
    const user = await show();
    await user.click(screen.getByRole('button', { name: 'Sign in' }));
    await settle();
    expect(screen.getByText('AB12-CD34')).toBeInTheDocument();
    expect(screen.getByText(STARTED.url)).toBeInTheDocument();
    confirm();

    await vi.waitFor(() => expect(screen.getByText('This computer is signed in to your account.')).toBeInTheDocument());
    expect(bridge.callsOf('sign_in_poll')).toHaveLength(2);

    await user.click(screen.getByRole('button', { name: 'Sign out' }));
    await settle();
    expect(screen.getByText('Not signed in')).toBeInTheDocument();
  });

  it.each([
    ['expired', poll('expired'), SIGN_IN_ENDINGS.expired],
    ['denied', poll('denied'), SIGN_IN_ENDINGS.denied],
    ['failed', poll('failed', { message: 'Sign-in did not finish. Start again.' }), 'Sign-in did not finish. Start again.'],
  ])('a sign-in that %s says so and offers Sign in again, asking no more', async (_, ending, sentence) => {
    polls = [ending];
    const user = await show();
    await user.click(screen.getByRole('button', { name: 'Sign in' }));
    await vi.waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent(sentence));
    await intervals(2);
    expect(screen.getByRole('button', { name: 'Sign in' })).toBeEnabled();
    expect(bridge.callsOf('sign_in_poll')).toHaveLength(1);
  });

  it('shows why a sign-in could not start, beside Sign in', async () => {
    bridge.refuse('sign_in_start', UNREACHABLE);
    const user = await show();
    await user.click(screen.getByRole('button', { name: 'Sign in' }));
    await settle();
    expect(screen.getByRole('alert')).toHaveTextContent(UNREACHABLE);
    expect(screen.queryByText('AB12-CD34')).toBeNull();
  });

  it('cancels a waiting sign-in and asks no more', async () => {
    const user = await show();
    await user.click(screen.getByRole('button', { name: 'Sign in' }));
    await settle();
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    const asked = bridge.callsOf('sign_in_poll').length;
    await intervals(4);
    expect(bridge.callsOf('sign_in_cancel')).toHaveLength(1);
    expect(bridge.callsOf('sign_in_poll')).toHaveLength(asked);
    expect(screen.getByRole('button', { name: 'Sign in' })).toBeInTheDocument();
  });

  it('says why the account could not be read, and reads it again on request', async () => {
    const noConnection = 'Orvek could not start its account connection. Restart Orvek and try again.';
    bridge.refuse('get_account', noConnection);
    const user = await show();
    expect(screen.getByRole('alert')).toHaveTextContent(noConnection);
    bridge.on('get_account', OUT);
    await user.click(screen.getByRole('button', { name: 'Try again' }));
    await settle();
    expect(screen.getByText('Not signed in')).toBeInTheDocument();
  });

  it('follows a change of the account announced by the program', async () => {
    await show();
    bridge.emit('account://changed', { ...IN, email: 'ann@example.com' });
    await settle();
    expect(screen.getByText('Signed in as ann@example.com')).toBeInTheDocument();
  });
});
