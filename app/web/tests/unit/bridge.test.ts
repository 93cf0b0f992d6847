import { afterEach, describe, expect, it } from 'vitest';
import { on } from '../../src/bridge/events';
import { CommandError, invoke, setTransport } from '../../src/bridge/invoke';
import { FakeBridge } from './fake_bridge';

afterEach(() => setTransport(null));

describe('invoke', () => {
  it('sends the command and its arguments and resolves with the value', async () => {
    const bridge = new FakeBridge({ startup_warnings: ['The disk is almost full.'] });
    await expect(invoke('startup_warnings')).resolves.toEqual(['The disk is almost full.']);
    expect(bridge.calls).toEqual([{ cmd: 'startup_warnings', args: {} }]);
  });

  it.each([
    ['the back end refuses', '{"ok":false,"error":"Nothing is recording."}', 'Nothing is recording.'],
    ['the answer is not JSON', 'not json', 'The app gave an answer this page could not read.'],
    ['the error is not a sentence', '{"ok":false,"error":{"code":3}}', 'Something went wrong.'],
  ])('rejects with a sentence when %s', async (_case, answer, sentence) => {
    setTransport(async () => answer);
    const failure = invoke('startup_warnings');
    await expect(failure).rejects.toBeInstanceOf(CommandError);
    await expect(failure).rejects.toThrow(sentence);
  });

  it('rejects when the page runs outside the program', async () => {
    await expect(invoke('startup_warnings')).rejects.toThrow('This page is not running inside the app.');
  });

  it('rejects when the program does not answer', async () => {
    setTransport(async () => {
      throw new Error('gone');
    });
    await expect(invoke('startup_warnings')).rejects.toThrow('The app did not answer. Try again.');
  });
});

describe('events', () => {
  it('reaches every subscriber until it unsubscribes, even past one that throws', () => {
    const bridge = new FakeBridge();
    const heard: string[] = [];
    const stopThrowing = on('app://error', () => {
      throw new Error('broken handler');
    });
    const stop = on('app://error', ({ message }) => heard.push(message));
    const quiet = console.error;
    console.error = () => {};
    bridge.emit('app://error', { message: 'one' });
    console.error = quiet;
    stop();
    stopThrowing();
    bridge.emit('app://error', { message: 'two' });
    expect(heard).toEqual(['one']);
  });
});
