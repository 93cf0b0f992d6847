import { render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { SettingRequestView } from '../../src/bridge/types/agents';
import SettingRequests from '../../src/pages/questions/SettingRequests.svelte';
import { SettingRequestsStore, settingRequests } from '../../src/stores/setting_requests.svelte';
import { FakeBridge, Refusal, settle } from './fake_bridge';

const NO_LONGER = 'This request is no longer waiting.';

function request(n: number, fields: Partial<SettingRequestView> = {}): SettingRequestView {
  return {
    id: `01MR${String(n).padStart(22, '0')}`,
    agent: 'Writer',
    key: 'updates.auto_install',
    label: 'Install updates automatically',
    target: null,
    meaning: 'Whether Orvek installs updates it finds without asking.',
    currentText: 'on',
    newText: 'off',
    exactValue: 'off',
    replaces: null,
    currentExact: null,
    syncsNote: null,
    createdAt: 1_797_674_743_942,
    expiresAt: 1_798_279_543_942,
    state: 'pending',
    note: null,
    ...fields,
  };
}

let bridge: FakeBridge;
let waiting: SettingRequestView[];

beforeEach(() => {
  waiting = [request(1)];
  bridge = new FakeBridge({
    list_setting_requests: () => waiting,
    answer_setting_request: ({ id, approve }: Record<string, unknown>) => {
      const found = waiting.find((r) => r.id === id);
      if (!found) throw new Refusal(NO_LONGER);
      waiting = waiting.filter((r) => r.id !== id);
      return { ...found, state: approve ? 'applied' : 'declined' };
    },
  });
});

afterEach(() => {
  settingRequests.stop();
  settingRequests.forgetAnswered();
  bridge.uninstall();
});

describe('the setting requests store', () => {
  it('reads again when the waiting count moves, and counts for the badge', async () => {
    const store = new SettingRequestsStore();
    store.start();
    await store.idle();
    expect(store.openCount).toBe(1);

    waiting = [...waiting, request(2, { agent: 'Codex' })];
    bridge.emit('settings://requests', { pending: 2 });
    // The badge follows the event at once, the list right after.
    expect(store.openCount).toBe(2);
    await store.idle();
    expect(store.waiting.map((r) => r.agent)).toEqual(['Writer', 'Codex']);
    expect(bridge.callsOf('list_setting_requests')).toHaveLength(2);
    store.stop();
  });

  it('keeps the list it had when a read fails, and says why', async () => {
    const store = new SettingRequestsStore();
    store.start();
    await store.idle();
    bridge.refuse('list_setting_requests', 'The meeting database could not be read or written.');
    store.refresh();
    await store.idle();
    expect(store.waiting).toHaveLength(1);
    expect(store.loadError).toBe('The meeting database could not be read or written.');
    store.stop();
  });
});

describe('the setting requests on the Needs you page', () => {
  async function openPage() {
    settingRequests.start();
    render(SettingRequests);
    await settle();
  }

  it('shows who asked, what would change from what to what, and the full value where the words shorten it', async () => {
    waiting = [
      request(1, {
        agent: 'Writer',
        key: 'summaries.template',
        label: 'Custom summary template',
        currentText: 'Standup',
        newText: 'Standup (2 lines)',
        exactValue: 'Standup\n\nShort.\n<b>Bullets</b>',
        replaces: 'Standup',
        currentExact: 'Standup\n\nLong.',
        syncsNote: 'This also changes your other synced computers.',
      }),
      request(2, { agent: 'Codex', key: 'assistant.effort', label: 'Assistant effort', target: 'Writer' }),
    ];
    await openPage();
    const [template, effort] = screen.getAllByRole('article');
    expect(within(template!).getByRole('heading')).toHaveTextContent('Writer asks to change Custom summary template');
    expect(template).toHaveTextContent('Now Standup Asked for Standup (2 lines)');
    expect(template).toHaveTextContent('This replaces your template Standup.');
    expect(template).toHaveTextContent('This also changes your other synced computers.');
    // An assistant's text is shown as text, never as markup.
    expect(template!.querySelector('b')).toBeNull();
    expect(within(template!).getByText(/<b>Bullets<\/b>/)).toBeInTheDocument();
    expect(within(effort!).getByRole('heading')).toHaveTextContent('Codex asks to change Assistant effort for Writer');
    // Words and full value agree: nothing more to unfold.
    expect(within(effort!).queryByText('What was asked, in full')).toBeNull();
  });

  it.each([
    ['Allow', true, 'Allowed and applied.'],
    ['Refuse', false, 'Refused. Nothing was changed.'],
  ])('%s answers the request and shows how it ended', async (button, approve, ending) => {
    await openPage();
    await userEvent.click(screen.getByRole('button', { name: button }));
    await settle();
    expect(bridge.callsOf('answer_setting_request')).toEqual([{ id: request(1).id, approve }]);
    const answered = screen.getByRole('list', { name: 'Answered' });
    expect(within(answered).getByRole('status')).toHaveTextContent(ending);
    expect(screen.queryByRole('list', { name: 'Waiting for you' })).toBeNull();
  });

  it('shows the note of a change that could not be applied', async () => {
    bridge.on('answer_setting_request', () =>
      request(1, { state: 'failed', note: 'That assistant no longer exists in Orvek.' }),
    );
    await openPage();
    await userEvent.click(screen.getByRole('button', { name: 'Allow' }));
    await settle();
    expect(screen.getByRole('status')).toHaveTextContent(
      'Allowed, but it could not be applied. That assistant no longer exists in Orvek.',
    );
  });

  it('says so when a request was answered elsewhere, and shows what is left', async () => {
    await openPage();
    // Expired or answered elsewhere meanwhile.
    waiting = [];
    await userEvent.click(screen.getByRole('button', { name: 'Allow' }));
    await settle();
    expect(screen.getByRole('alert')).toHaveTextContent(NO_LONGER);
    expect(screen.queryByRole('button', { name: 'Allow' })).toBeNull();
  });

  it('shows a new request without a reload', async () => {
    waiting = [];
    await openPage();
    expect(screen.queryByRole('article')).toBeNull();
    waiting = [request(3, { agent: 'Cursor' })];
    bridge.emit('settings://requests', { pending: 1 });
    await settle();
    expect(screen.getByRole('article')).toHaveTextContent('Cursor asks to change Install updates automatically');
  });
});
