import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import VoicePage from '../../src/pages/voice/VoicePage.svelte';
import { AccountStore } from '../../src/stores/account.svelte';
import { EnrollStore, outcomeText } from '../../src/stores/enroll.svelte';
import { FakeBridge, settle } from './fake_bridge';

describe('a reading of the owner’s voice', () => {
  let bridge: FakeBridge;
  let store: EnrollStore;

  beforeEach(() => {
    bridge = new FakeBridge({ enroll_start: 7, enroll_cancel: null, enroll_stop: { speechMs: 41_000, ok: true } });
    store = new EnrollStore();
  });

  afterEach(() => {
    store.stop();
    bridge.uninstall();
  });

  it('follows the level and time read while reading, and keeps the time once saved', async () => {
    await store.begin();
    expect(store.phase).toBe('reading');
    bridge.emit('enroll://level', { level: 0.4, elapsedMs: 12_300 });
    expect([store.level, store.elapsedMs, store.capped]).toEqual([0.4, 12_300, false]);
    bridge.emit('enroll://level', { level: 0.1, elapsedMs: 60_000 });
    expect(store.capped).toBe(true);

    await store.save('  Ada ');
    expect(bridge.callsOf('enroll_stop')).toEqual([{ name: '  Ada ' }]);
    expect(store.result).toEqual({ speechMs: 41_000, ok: true });
    expect([store.phase, store.level, store.elapsedMs]).toEqual(['idle', 0, 60_000]);
    // A late level of the ended reading changes nothing.
    bridge.emit('enroll://level', { level: 0.9, elapsedMs: 60_000 });
    expect(store.level).toBe(0);
  });

  it('cancels its own session, also when the cancel comes before the start answered, and when leaving', async () => {
    let answerStart: (id: number) => void = () => {};
    bridge.on('enroll_start', () => new Promise<number>((resolve) => (answerStart = resolve)));
    const starting = store.begin();
    store.cancel();
    await settle();
    expect(store.phase).toBe('cancelling');
    answerStart(3);
    await starting;
    await settle();
    expect(store.phase).toBe('idle');
    expect(bridge.callsOf('enroll_cancel')).toEqual([{ session: 3 }]);

    bridge.on('enroll_start', 4);
    await store.begin();
    store.stop();
    await settle();
    expect(bridge.callsOf('enroll_cancel')).toEqual([{ session: 3 }, { session: 4 }]);
  });

  // Until the program has ended the reading it holds the microphone, and a
  // Record would be refused: the page is not idle before it says so.
  it.each([
    ['while it reads', 'reading'],
    ['while it saves', 'saving'],
  ])('is put away only once the program answered the cancel %s', async (_, phase) => {
    const answers: Record<string, () => void> = {};
    const held = (cmd: string, value: unknown) => () => new Promise((resolve) => (answers[cmd] = () => resolve(value)));
    bridge.on('enroll_cancel', held('enroll_cancel', null));
    bridge.on('enroll_stop', held('enroll_stop', { speechMs: 0, ok: false }));
    await store.begin();
    const saved = phase === 'saving' ? store.save('Ada') : null;
    expect(store.phase).toBe(phase);
    store.cancel();
    await settle();
    expect(store.phase).toBe('cancelling');
    answers.enroll_cancel!();
    await settle();
    // A save ends the reading itself: its answer puts the reading away.
    expect(store.phase).toBe(phase === 'saving' ? 'cancelling' : 'idle');
    answers.enroll_stop?.();
    await saved;
    expect(store.phase).toBe('idle');
    expect(bridge.callsOf('enroll_cancel')).toEqual([{ session: 7 }]);
  });

  it.each([
    ['enroll_start', 'Stop the recording first, then teach it your voice.'],
    ['enroll_start', 'Your voice is already being taught. Wait for it to finish.'],
    ['enroll_stop', 'Type your name first.'],
  ])('shows the refusal of %s as the back end words it: %s', async (cmd, sentence) => {
    bridge.refuse(cmd, sentence);
    await store.begin();
    await store.save('');
    expect(store.error).toBe(sentence);
    expect(store.phase).toBe('idle');
    expect(store.result).toBeNull();
  });

  it.each([
    [{ speechMs: 29_499, ok: false }, 'We heard about 29 seconds of speech. Please read it again.'],
    [{ speechMs: 29_500, ok: false }, 'We heard about 30 seconds of speech. Please read it again.'],
    [{ speechMs: 0, ok: false }, 'We heard no speech. Check that the right microphone is chosen, then read it again.'],
    [{ speechMs: 40_000, ok: true }, 'Your voice is saved. Orvek will recognise you in your meetings from now on.'],
  ])('words the outcome %j', (result, text) => {
    expect(outcomeText(result)).toBe(text);
  });
});

describe('the voice page', () => {
  let bridge: FakeBridge;

  afterEach(() => bridge.uninstall());

  it('reads under the suggested name, shows the meter, and tells the owner once saved', async () => {
    let enrolled = false;
    bridge = new FakeBridge({
      owner_status: () => ({ enrolled, name: enrolled ? 'Ada Quinn' : '' }),
      owner_default_name: 'Ada',
      enroll_start: 1,
      enroll_cancel: null,
      enroll_stop: () => {
        enrolled = true;
        return { speechMs: 44_000, ok: true };
      },
    });
    const user = userEvent.setup();
    render(VoicePage, { props: { params: [], store: new EnrollStore(), account: new AccountStore() } });
    await settle();
    const name = screen.getByLabelText('Your name');
    expect(name).toHaveValue('Ada');
    await user.clear(name);
    await user.type(name, 'Ada Quinn');

    await user.click(screen.getByRole('button', { name: 'Start reading' }));
    await settle();
    bridge.emit('enroll://level', { level: 0.5, elapsedMs: 31_000 });
    await settle();
    expect(screen.getByRole('meter', { name: 'Microphone level' })).toHaveAttribute('aria-valuenow', '50');
    expect(screen.getByRole('progressbar', { name: 'Time read' })).toHaveAttribute('aria-valuenow', '52');
    expect(screen.getByText(/0:31 of 1:00/)).toBeInTheDocument();
    expect(name).toBeDisabled();
    // At the minute the microphone stops listening and the reading waits
    // for the person, as the page said it would.
    expect(screen.getByText(/listens for a minute at most; then press Stop and save/)).toBeInTheDocument();
    bridge.emit('enroll://level', { level: 0, elapsedMs: 60_000 });
    await settle();
    expect(screen.getByRole('status')).toHaveTextContent('The minute is up. Press Stop and save.');
    expect(screen.getByRole('button', { name: 'Stop and save' })).toBeEnabled();

    await user.click(screen.getByRole('button', { name: 'Stop and save' }));
    await settle();
    expect(bridge.callsOf('enroll_stop')).toEqual([{ name: 'Ada Quinn' }]);
    expect(screen.getByRole('status')).toHaveTextContent('Your voice is saved.');
    expect(screen.getByText(/Orvek knows your voice as/)).toHaveTextContent('Ada Quinn');
    expect(screen.getByRole('button', { name: 'Read again' })).toBeInTheDocument();
  });

  it('offers neither Cancel nor Stop and save while the reading is being cancelled', async () => {
    let answerCancel = () => {};
    bridge = new FakeBridge({
      owner_status: { enrolled: false, name: '' },
      owner_default_name: 'Ada',
      enroll_start: 1,
      enroll_cancel: () => new Promise((resolve) => (answerCancel = () => resolve(null))),
    });
    const user = userEvent.setup();
    render(VoicePage, { props: { params: [], store: new EnrollStore(), account: new AccountStore() } });
    await settle();
    await user.click(screen.getByRole('button', { name: 'Start reading' }));
    await settle();
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    await settle();
    expect(screen.getByRole('button', { name: 'Cancel' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Stop and save' })).toBeDisabled();
    answerCancel();
    await settle();
    expect(screen.getByRole('button', { name: 'Start reading' })).toBeEnabled();
    expect(bridge.callsOf('enroll_cancel')).toEqual([{ session: 1 }]);
  });
});
