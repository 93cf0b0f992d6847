// Agent apps in the real window: a Cursor set up in the road's home folder
// (its folder, and a configuration file with a server of its own) is
// connected from Settings, Agent apps, and disconnected again; the file is
// read back after each, with the person's own server kept as it was.
import { mkdirSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { click, control, find, see, useWorld } from './road';
import { program } from './session';

const world = useWorld('agent_apps');

interface McpServers {
  mcpServers: Record<string, { command?: string; args?: string[] }>;
}

const OWN_SERVER = { command: '/usr/bin/notes-server', args: ['--stdio'] };

describe('agent apps', () => {
  it('connects Cursor by writing its configuration file, and disconnects it again', async () => {
    const w = world();
    // Cursor counts as installed when its folder is there.
    const cursorFile = join(w.home, '.cursor', 'mcp.json');
    mkdirSync(join(w.home, '.cursor'), { recursive: true });
    writeFileSync(cursorFile, `${JSON.stringify({ mcpServers: { notes: OWN_SERVER } }, null, 2)}\n`);
    const servers = () => (JSON.parse(readFileSync(cursorFile, 'utf8')) as McpServers).mcpServers;

    const driver = await w.open();
    await click(driver, By.css('a[href="#/settings"]'), 'Settings in the sidebar');
    await click(driver, control('Agent apps'), 'Agent apps in the settings');
    const cursor = await find(driver, By.css('li[data-client="cursor"]'), 'Cursor in the list');
    expect(await cursor.getText()).toContain('Not connected');
    expect(await cursor.getText()).toContain(`Configuration file: ${cursorFile}`);

    await click(driver, control('Connect Cursor'), 'Connect Cursor');
    await see(driver, `Connected. Orvek's entry is in ${cursorFile}.`);
    const entry = servers().orvek;
    expect(entry?.command).toBe(realpathSync(program));
    expect(entry?.args?.slice(0, 3)).toEqual(['mcp', '--agent', 'Cursor']);
    expect(servers().notes).toEqual(OWN_SERVER);

    await click(driver, control('Disconnect Cursor'), 'Disconnect Cursor');
    await see(driver, `Disconnected. Orvek's entry is gone from ${cursorFile}.`);
    expect(Object.keys(servers())).toEqual(['notes']);
    expect(await (await find(driver, By.css('li[data-client="cursor"]'), 'Cursor')).getText()).toContain(
      'Not connected',
    );
  });
});
