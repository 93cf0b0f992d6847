// The AI source in the real window, against the fake AI provider: a server
// that does not answer, a key the provider turns down and a working one,
// each tried with Test and told apart in the program's words; the source
// saved with its key, which then lives in the data folder only sealed, is
// never shown back, and is what the program uses from then on.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key, type WebDriver } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { click, control, fakeProvider, field, find, see, until, useWorld, type FakeProvider } from './road';

const world = useWorld('ai_source');

const KEY = 'sk-road-4c1d9e77-sealed';
const ANSWERS = {
  body: {
    data: [{ id: 'local-model' }, { id: 'other-model' }],
    choices: [{ message: { role: 'assistant', content: 'OK' }, finish_reason: 'stop' }],
  },
};
const TURNED_DOWN = { status: 401, body: { error: { message: 'invalid key' } } };

// Every file below a folder, as bytes.
function filesBelow(folder: string): { path: string; bytes: Buffer }[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    return statSync(path).isDirectory() ? filesBelow(path) : [{ path, bytes: readFileSync(path) }];
  });
}

async function retype(driver: WebDriver, label: string, text: string): Promise<void> {
  const input = await find(driver, field(label), label);
  await input.click();
  await input.sendKeys(Key.chord(Key.CONTROL, 'a'));
  await input.sendKeys(Key.BACK_SPACE);
  await input.sendKeys(text);
  await until(`${label} to read “${text}”`, async () => (await input.getAttribute('value')) === text, 5);
  // Leaving the field is what tells the page it changed.
  await input.sendKeys(Key.TAB);
}

async function requestsReach(provider: FakeProvider, count: number): Promise<void> {
  await until(`request ${count} at the provider`, () => provider.requests().length >= count);
}

async function test(driver: WebDriver, outcome: string): Promise<void> {
  await click(driver, control('Test'), 'Test');
  await see(driver, outcome, 60);
}

describe('the AI source', () => {
  it('tries a source in the program’s words and saves its key only sealed', async () => {
    const w = world();
    const provider = await fakeProvider(w, 'provider', [ANSWERS, ANSWERS, TURNED_DOWN, ...Array(6).fill(ANSWERS)]);
    const driver = await w.open();
    await click(driver, By.css('nav a[href="#/settings"]'), 'Settings in the sidebar');
    await click(driver, control('AI source'), 'the AI source section');
    await see(driver, 'No AI source is set up yet.');

    await click(driver, By.css('input[name="ai-provider"][value="compatible"]'), 'the compatible server');

    // Nothing listens at the discard port.
    await retype(driver, 'Server address', 'http://127.0.0.1:9/v1');
    await retype(driver, 'Model', 'local-model');
    await test(driver, 'Nothing answered at that address. Check that the server is running and the address is right.');
    expect(provider.requests()).toHaveLength(0);

    // The provider lists its models once it can be reached.
    await retype(driver, 'Server address', provider.url);
    await requestsReach(provider, 1);
    const model = await find(driver, By.css('select#ai-model'), 'the list of models');
    await until('the model chosen from the list', async () => (await model.getAttribute('value')) === 'local-model');

    await retype(driver, 'API key', 'sk-wrong');
    await requestsReach(provider, 2);
    await test(driver, 'The provider turned this key down. Check it and try again.');

    await retype(driver, 'API key', KEY);
    await requestsReach(provider, 4);
    await test(driver, 'local-model answered. AI is ready.');
    expect(provider.requests()[4]!.headers.authorization).toBe(`Bearer ${KEY}`);

    await click(driver, control('Save'), 'Save');
    await see(driver, 'Saved.');
    await see(driver, 'Orvek uses an OpenAI-compatible server with the model local-model.');
    const keyField = await find(driver, field('API key'), 'the key field');
    expect(await keyField.getAttribute('value')).toBe('');
    expect(await keyField.getAttribute('placeholder')).toBe('Saved key kept');
    expect(await driver.getCurrentUrl()).not.toContain(KEY);

    // The data folder holds the key only sealed: no file has its text,
    // logs and settings included, and the secrets store has an entry for it.
    const files = filesBelow(w.data);
    expect(files.filter((file) => file.bytes.includes(KEY)).map((file) => file.path)).toEqual([]);
    expect(files.some((file) => /secrets\/api-key-[^/]+\.secret$/.test(file.path))).toBe(true);

    // After a restart the saved key is still not shown, and a test with the
    // key field left empty reaches the provider with the sealed key.
    await w.close();
    const again = await w.open();
    await click(again, By.css('nav a[href="#/settings"]'), 'Settings in the sidebar');
    await click(again, control('AI source'), 'the AI source section');
    await see(again, 'A key is saved. Leave this empty to keep it, or type a new one.');
    expect(await (await find(again, field('API key'), 'the key field')).getAttribute('value')).toBe('');
    const before = provider.requests().length;
    await test(again, 'local-model answered. AI is ready.');
    const tried = provider.requests().slice(before).filter((r) => r.path.endsWith('/chat/completions'));
    expect(tried.map((r) => r.headers.authorization)).toEqual([`Bearer ${KEY}`]);
  });
});
