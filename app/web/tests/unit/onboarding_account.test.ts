import { afterEach, describe, expect, it } from 'vitest';
import type { AccountView } from '../../src/bridge/types/account';
import { AccountStore } from '../../src/stores/account.svelte';
import { FakeBridge } from './fake_bridge';

const NO_CONNECTION = 'Orvek could not start its account connection. Restart Orvek and try again.';
const view = (onboardingDone: boolean): AccountView => ({ signedIn: false, email: null, onboardingDone });

let bridge: FakeBridge;
let store: AccountStore;

afterEach(() => {
  store.stop();
  bridge.uninstall();
});

describe('whether first run is pending', () => {
  it.each([
    ['a new install', () => view(false), true],
    ['onboarding done', () => view(true), false],
  ])('follows the account view: %s', async (_case, answer, pending) => {
    bridge = new FakeBridge({ get_account: answer });
    store = new AccountStore();
    expect(store.ready).toBe(false);
    await store.load();
    expect(store.ready).toBe(true);
    expect(store.firstRunPending).toBe(pending);
  });

  it('opens the pages when the view cannot be read, so nobody is locked out', async () => {
    bridge = new FakeBridge().refuse('get_account', NO_CONNECTION);
    store = new AccountStore();
    await store.load();
    expect(store).toMatchObject({ ready: true, firstRunPending: false });
  });

  it('ends when another window finishes it', async () => {
    bridge = new FakeBridge({ get_account: view(false) });
    store = new AccountStore();
    store.start();
    await store.load();
    bridge.emit('account://changed', view(true));
    expect(store.firstRunPending).toBe(false);
  });
});

describe('finishing first run', () => {
  it('marks onboarding done through the program', async () => {
    bridge = new FakeBridge({ get_account: view(false), finish_onboarding: view(true) });
    store = new AccountStore();
    await store.load();
    await expect(store.finishFirstRun()).resolves.toBe(true);
    expect(bridge.callsOf('finish_onboarding')).toHaveLength(1);
    expect(store.firstRunPending).toBe(false);
  });

  it('keeps first run and its sentence when the program refuses, until the person leaves it', async () => {
    bridge = new FakeBridge({ get_account: view(false) }).refuse('finish_onboarding', NO_CONNECTION);
    store = new AccountStore();
    await store.load();
    await expect(store.finishFirstRun()).resolves.toBe(false);
    expect(store).toMatchObject({ firstRunPending: true, finishError: NO_CONNECTION, finishing: false });
    store.leaveFirstRun();
    expect(store.firstRunPending).toBe(false);
  });
});

describe('the name first run suggests', () => {
  it.each([
    ['the computer account’s name', { enrolled: false, name: '' }, 'Ann Lee', '', 'Ann Lee', false],
    ['the owner’s name once their voice is known', { enrolled: true, name: 'Annie' }, 'Ann Lee', '', 'Annie', true],
    ['what the person already typed', { enrolled: false, name: '' }, 'Ann Lee', 'A. Lee', 'A. Lee', false],
  ])('is %s', async (_case, owner, suggested, typed, shown, enrolled) => {
    bridge = new FakeBridge({ owner_status: owner, owner_default_name: suggested });
    store = new AccountStore();
    store.ownerName = typed;
    await store.loadOwnerName();
    expect(store).toMatchObject({ ownerName: shown, ownerEnrolled: enrolled, nameError: null });
  });

  it('still suggests a name when the people database cannot be read, and says so', async () => {
    bridge = new FakeBridge({ owner_default_name: 'Ann Lee' }).refuse(
      'owner_status',
      'The people database could not be read.',
    );
    store = new AccountStore();
    await store.loadOwnerName();
    expect(store).toMatchObject({ ownerName: 'Ann Lee', nameError: 'The people database could not be read.' });
  });
});
