// The settings tools of `corvane mcp` through the real program and the real
// MCP client. The test plays the desktop program itself: it writes
// settings.json and moves request rows on with the sqlite3 shell, the way the
// program's change poller would. CORVANE_PROGRAM names the program.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

import { call, sql } from './support.mjs';

const corvane = process.env.CORVANE_PROGRAM;
assert.ok(corvane, 'CORVANE_PROGRAM must name the corvane program');

const WEEK_MS = 604800000;

// A server on a fresh library beside a settings.json with a dark theme.
async function connect(t) {
  const dir = mkdtempSync(join(tmpdir(), 'corvane-settings-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  writeFileSync(join(dir, 'corvane.db'), '');
  writeFileSync(join(dir, 'settings.json'), JSON.stringify({ theme: 'dark', work_pc_mode: false }));
  const transport = new StdioClientTransport({
    command: corvane,
    args: ['mcp', '--data-dir', dir, '--agent', 'node-client'],
    stderr: 'pipe',
  });
  const client = new Client({ name: 'corvane-tests', version: '1.0.0' });
  await client.connect(transport);
  t.after(() => client.close());
  return { client, dir };
}

test('a free change waits for the desktop program and is done once it applies', async (t) => {
  const { client, dir } = await connect(t);
  const described = JSON.parse((await call(client, 'settings_describe', {})).text);
  assert.equal(described.restricted_mode, false);
  assert.equal(described.settings[0].key, 'appearance.theme');
  assert.equal(described.settings[0].value, 'dark');

  // Nobody applies it: after six seconds it is still queued.
  const saved = await call(client, 'settings_set', { key: 'appearance.theme', value: 'midnight' });
  assert.equal(saved.error, false, saved.text);
  const request = JSON.parse(saved.text);
  assert.equal(request.state, 'queued');
  assert.equal(request.message, 'Saved. Orvek applies it the next time it is open on this computer.');
  assert.equal(request.receipt.old_value, 'Dark');
  assert.equal(request.receipt.new_value, 'Midnight');
  const row = `SELECT created_at, expires_at FROM setting_requests WHERE id = '${request.request_id}'`;
  const [created, expires] = sql(dir, row).split('|').map(Number);
  assert.equal(expires, created + WEEK_MS);
  assert.equal(
    sql(dir, `SELECT description || ' ' || ref FROM agent_actions WHERE id = '${request.receipt.action_id}'`),
    `Theme: Dark to Midnight. settings_change:${request.request_id}`,
  );

  // The desktop program applies the theme while the tool waits.
  sql(dir, `DELETE FROM setting_requests`);
  const applier = setInterval(() => {
    sql(dir, `UPDATE setting_requests SET state = 'applied', decided_at = created_at WHERE state = 'queued'`);
  }, 300);
  t.after(() => clearInterval(applier));
  const done = JSON.parse((await call(client, 'settings_set', { key: 'appearance.theme', value: 'midnight' })).text);
  clearInterval(applier);
  assert.equal(done.state, 'applied');
  assert.equal(done.message, 'Done: Theme is now Midnight.');
});

test('bad values and Restricted mode are refused as tool errors', async (t) => {
  const { client, dir } = await connect(t);
  const dark = await call(client, 'settings_set', { key: 'appearance.theme', value: 'Dark' });
  assert.deepEqual(dark, {
    error: true,
    text: 'Theme must be one of: system, light, dark, paper, midnight, slate, bright, contrast.',
  });
  const secret = await call(client, 'settings_set', {
    key: 'transcription.vocabulary',
    value: ['ghp_' + 'a1'.repeat(18)],
  });
  assert.deepEqual(secret, {
    error: true,
    text: 'That value looks like a key or a password, and Orvek never takes one from an assistant.',
  });

  writeFileSync(join(dir, 'settings.json'), JSON.stringify({ work_pc_mode: true }));
  const standup = await call(client, 'settings_set', { key: 'summaries.default_template', value: 'standup' });
  assert.equal(standup.error, true);
  assert.equal(standup.text, 'Restricted mode is on on this computer, so an assistant cannot ask to change Default ' +
    'summary template. The person can change it in Orvek under Settings.');
  assert.equal(sql(dir, 'SELECT COUNT(*) FROM setting_requests'), '0');
});
