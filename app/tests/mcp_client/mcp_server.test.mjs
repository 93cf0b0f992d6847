// `corvane mcp` through the real program: its command line and exit codes,
// and a session with the real MCP client over standard input and output.
// CORVANE_PROGRAM names the program; scripts/setup installs the client.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { LATEST_PROTOCOL_VERSION } from '@modelcontextprotocol/sdk/types.js';

const corvane = process.env.CORVANE_PROGRAM;
assert.ok(corvane, 'CORVANE_PROGRAM must name the corvane program');
const usage = 'Usage: corvane mcp [--data-dir <dir>] [--agent <name>] [--claim <claim>]';

function folder(t) {
  const dir = mkdtempSync(join(tmpdir(), 'corvane-mcp-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// A data folder holding a library; the program brings an empty file up to
// the current schema.
function library(t) {
  const dir = folder(t);
  writeFileSync(join(dir, 'corvane.db'), '');
  return dir;
}

// Runs `corvane mcp` with `input` as its whole standard input.
function mcp(args, { input = '', env = process.env } = {}) {
  return spawnSync(corvane, ['mcp', ...args], { input, env, encoding: 'utf8', timeout: 60_000 });
}

test('argument errors and a missing data folder end with 2 and say why on standard error', (t) => {
  const cases = [
    { args: ['--agent=', 'x'], stderr: `--agent needs a value. ${usage}\n` },
    { args: ['--claim=ab-c'], stderr: `The claim is not usable. ${usage}\n` },
    { args: ['--help'], stderr: `Unknown option --help. ${usage}\n` },
    {
      args: [],
      env: { PATH: process.env.PATH },
      stderr: 'The app data folder could not be found. Pass --data-dir <dir>.\n',
    },
  ];
  for (const c of cases) {
    const run = mcp(c.args, { env: c.env });
    assert.equal(run.status, 2, c.args.join(' '));
    assert.equal(run.stdout, '');
    assert.equal(run.stderr, c.stderr);
  }
});

test('a folder without a library ends with 1 and nothing is created', (t) => {
  const dir = folder(t);
  for (const dataDir of [dir, join(dir, 'mistyped')]) {
    const run = mcp(['--data-dir', dataDir]);
    assert.equal(run.status, 1);
    assert.equal(run.stdout, '');
    assert.ok(run.stderr.startsWith(`The meeting database in ${dataDir} could not be opened: `), run.stderr);
  }
  assert.deepEqual(readdirSync(dir), []);
});

test('input closed at once ends with 1; initialize and then the end of input with 0', (t) => {
  const dir = library(t);
  const closed = mcp(['--data-dir', dir]);
  assert.equal(closed.status, 1);
  assert.equal(closed.stdout, '');
  assert.ok(closed.stderr.startsWith('The MCP connection could not start: '), closed.stderr);

  const initialize = {
    jsonrpc: '2.0',
    id: 1,
    method: 'initialize',
    params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'raw', version: '1' } },
  };
  const served = mcp(['--data-dir', dir], { input: `${JSON.stringify(initialize)}\n` });
  assert.equal(served.stderr, '');
  assert.equal(served.status, 0);
  const lines = served.stdout.split('\n');
  assert.deepEqual(lines.slice(1), ['']);
  assert.equal(JSON.parse(lines[0]).result.protocolVersion, '2025-06-18');
});

test('a request nested too deep and a line too long are refused, and a tool call after them is served', (t) => {
  const dir = library(t);
  const line = (message) => `${JSON.stringify(message)}\n`;
  const initialize = {
    jsonrpc: '2.0',
    id: 1,
    method: 'initialize',
    params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'raw', version: '1' } },
  };
  const levels = 100_000;
  const deep =
    '{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_meetings","arguments":{"limit":' +
    `${'['.repeat(levels)}${']'.repeat(levels)}}}}\n`;
  const long = line({ jsonrpc: '2.0', id: 3, method: 'ping', params: { pad: 'x'.repeat(64 * 1024 * 1024) } });
  const call = line({ jsonrpc: '2.0', id: 4, method: 'tools/call', params: { name: 'list_meetings', arguments: {} } });

  const served = mcp(['--data-dir', dir], { input: line(initialize) + deep + long + call });
  assert.equal(served.stderr, '');
  assert.equal(served.status, 0);
  const answers = served.stdout.trimEnd().split('\n').map((text) => JSON.parse(text));
  assert.deepEqual(
    answers.map((answer) => answer.id),
    [1, 2, 3, 4],
  );
  assert.deepEqual(answers[1].error, {
    code: -32600,
    message: 'Invalid Request: the message nests deeper than 64 levels',
  });
  assert.deepEqual(answers[2].error, {
    code: -32600,
    message: 'Invalid Request: the line is longer than 67108864 bytes',
  });
  assert.equal(answers[3].result.isError, false, answers[3].result.content[0].text);
});

test('the MCP client meets the server: its information, ping and errors', async (t) => {
  const dir = library(t);
  const transport = new StdioClientTransport({
    command: corvane,
    args: ['mcp', '--data-dir', dir, '--agent', 'node-client'],
    stderr: 'pipe',
  });
  let agreed;
  transport.setProtocolVersion = (version) => {
    agreed = version;
  };
  const client = new Client({ name: 'corvane-tests', version: '1.0.0' });
  await client.connect(transport);
  t.after(() => client.close());

  assert.deepEqual(client.getServerVersion(), { name: 'corvane', version: '0.6.2' });
  assert.equal(agreed, LATEST_PROTOCOL_VERSION);
  assert.deepEqual(await client.ping(), {});
  await assert.rejects(client.setLoggingLevel('debug'), (error) => {
    assert.equal(error.code, -32601);
    assert.match(error.message, /logging\/setLevel$/);
    return true;
  });
  await assert.rejects(client.callTool({ name: 'List_meetings', arguments: {} }), (error) => {
    assert.equal(error.code, -32602);
    assert.ok(
      error.message.endsWith(
        'There is no tool named List_meetings. The tools are: list_meetings, search_meetings, get_meeting, ' +
          'list_handoffs, get_handoff, write_summary, add_follow_ups, log_actions, propose_speaker_evidence, ' +
          'list_people, get_person, update_person, set_upcoming_meetings, complete_handoff, get_transcript, ' +
          'list_follow_ups, update_follow_up, update_meeting, list_collections, recent_activity, list_tasks, ' +
          'create_task, update_task, complete_task, set_task_state, person_commitments, settings_describe, ' +
          'settings_set.',
      ),
      error.message,
    );
    return true;
  });
});
