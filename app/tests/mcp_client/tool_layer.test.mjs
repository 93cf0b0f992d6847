// The tool layer and the prompts of `corvane mcp` through real clients: the
// SDK's client, the inspector's command line, and raw JSON-RPC lines for
// what a JavaScript client cannot send (10.0, an array of arguments, a key
// written twice). CORVANE_PROGRAM names the program; scripts/setup installs
// the clients.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

import { sqliteLoad } from './support.mjs';

const corvane = process.env.CORVANE_PROGRAM;
assert.ok(corvane, 'CORVANE_PROGRAM must name the corvane program');

// What tools/list answers: every tool in the listing order with its name,
// description, input schema and annotations, as agents read them.
const here = dirname(fileURLToPath(import.meta.url));
const toolsGolden = JSON.parse(readFileSync(join(here, 'golden', 'tools.json'), 'utf8'));

const toolOrder = [
  'list_meetings', 'search_meetings', 'get_meeting', 'list_handoffs', 'get_handoff', 'write_summary',
  'add_follow_ups', 'log_actions', 'propose_speaker_evidence', 'list_people', 'get_person', 'update_person',
  'set_upcoming_meetings', 'complete_handoff', 'get_transcript', 'list_follow_ups', 'update_follow_up',
  'update_meeting', 'list_collections', 'recent_activity', 'list_tasks', 'create_task', 'update_task',
  'complete_task', 'set_task_state', 'person_commitments', 'settings_describe', 'settings_set',
];
const identityRule =
  'Identity rule: only owner and confirmed speaker names are facts. An auto name (a voice match nobody ' +
  'confirmed: it ends in ? in a transcript and has state auto in get_meeting) and a label such as Speaker 2 are ' +
  'guesses, so never state them as who said something; say an unconfirmed voice or the label instead.';
const initialize = {
  jsonrpc: '2.0',
  id: 0,
  method: 'initialize',
  params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'raw', version: '1' } },
};

// A data folder whose library has its schema: the server brings an empty
// file up to date when it starts.
function library(t) {
  const dir = mkdtempSync(join(tmpdir(), 'corvane-tools-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  writeFileSync(join(dir, 'corvane.db'), '');
  const run = spawnSync(corvane, ['mcp', '--data-dir', dir], { input: `${JSON.stringify(initialize)}\n` });
  assert.equal(run.status, 0, String(run.stderr));
  return dir;
}

// Sends whole lines after initialize and returns the answers by id.
function rawSession(dir, lines) {
  const input = [JSON.stringify(initialize), '{"jsonrpc":"2.0","method":"notifications/initialized"}', ...lines]
    .map((line) => `${line}\n`)
    .join('');
  const run = spawnSync(corvane, ['mcp', '--data-dir', dir], { input, encoding: 'utf8', timeout: 60_000 });
  assert.equal(run.status, 0, run.stderr);
  const answers = new Map();
  for (const line of run.stdout.split('\n').filter(Boolean)) {
    const answer = JSON.parse(line);
    answers.set(answer.id, answer);
  }
  return answers;
}

function toolCall(id, name, argumentsText) {
  return `{"jsonrpc":"2.0","id":${id},"method":"tools/call","params":{"name":"${name}","arguments":${argumentsText}}}`;
}

async function connect(t, dir) {
  const transport = new StdioClientTransport({ command: corvane, args: ['mcp', '--data-dir', dir], stderr: 'pipe' });
  const client = new Client({ name: 'corvane-tool-tests', version: '1.0.0' });
  await client.connect(transport);
  t.after(() => client.close());
  return client;
}

test('the inspector lists the golden tools in the listing order with closed schemas, and the prompts', (t) => {
  const dir = library(t);
  // The inspector reads its own package.json relative to where it runs.
  const inspector = join(here, 'node_modules', '@modelcontextprotocol', 'inspector-cli', 'build');
  const inspect = (method) =>
    JSON.parse(execFileSync('node', ['index.js', corvane, 'mcp', '--data-dir', dir, '--method', method], {
      cwd: inspector,
      encoding: 'utf8',
      stdio: ['ignore', 'pipe', 'ignore'],
      timeout: 60_000,
    }));
  const tools = inspect('tools/list').tools;
  assert.deepEqual(toolsGolden.map((tool) => tool.name), toolOrder);
  assert.deepEqual(tools, toolsGolden);
  const names = tools.map((tool) => tool.name);
  assert.ok(names.length > 0);
  assert.deepEqual(names, toolOrder.filter((name) => names.includes(name)));
  for (const tool of tools) {
    assert.equal(tool.inputSchema.type, 'object', tool.name);
    assert.equal(tool.annotations.openWorldHint, false, tool.name);
  }
  const prompts = inspect('prompts/list').prompts;
  assert.deepEqual(prompts.map((prompt) => prompt.name),
    ['summarize_latest_meeting', 'what_did_i_promise', 'prep_for_meeting_with', 'catch_up', 'handle_handoffs']);
  assert.deepEqual(prompts.map((prompt) => prompt.arguments.map((arg) => arg.required)),
    [[false], [false], [true], [false], [false]]);
});

test('the SDK lists the golden tools; unknown tools are protocol errors naming every tool; prompts', async (t) => {
  const client = await connect(t, library(t));
  assert.deepEqual((await client.listTools()).tools, toolsGolden);
  assert.ok(client.getInstructions().endsWith(`to. ${identityRule}`));
  for (const name of ['List_Meetings', ' list_meetings']) {
    await assert.rejects(client.callTool({ name, arguments: {} }), (error) => {
      assert.equal(error.code, -32602);
      assert.ok(error.message.endsWith(`There is no tool named ${name}. The tools are: ${toolOrder.join(', ')}.`),
        error.message);
      return true;
    });
  }

  const before = Date.now();
  const caughtUp = await client.getPrompt({ name: 'catch_up' });
  const after = Date.now();
  assert.equal(caughtUp.messages.length, 1);
  assert.equal(caughtUp.messages[0].role, 'user');
  const text = caughtUp.messages[0].content.text;
  const since = text.match(/^Catch me up on my meetings since (\S+)\.\n/)[1];
  assert.match(since, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  const start = Date.parse(since);
  assert.ok(start >= before - 604_800_000 && start <= after - 604_800_000, since);
  assert.ok(text.includes(`\n\n1. Call recent_activity with since ${since}. While`));
  assert.ok(text.endsWith(`Answer here and change nothing.\n\n${identityRule}`));

  const prep = await client.getPrompt({ name: 'prep_for_meeting_with', arguments: { person: ' Ann\n "Lee" ' } });
  assert.ok(prep.messages[0].content.text.startsWith(`Prepare me for a meeting with "Ann 'Lee'".\n\n`));

  const refusals = [
    [{ name: 'prep_for_meeting_with', arguments: { person: '   ' } },
      "prep_for_meeting_with needs person. The person's name as it is in People."],
    [{ name: 'handle_handoffs', arguments: { since: '2026-10-27' } }, 'handle_handoffs takes agent, not since.'],
    [{ name: 'catch_up', arguments: { since: 'soon' } },
      'since must be an ISO 8601 date or time, such as 2026-10-27 or 2026-10-27T14:30:00Z.'],
  ];
  for (const [request, message] of refusals) {
    await assert.rejects(client.getPrompt(request), (error) => {
      assert.equal(error.code, -32602);
      assert.ok(error.message.endsWith(message), error.message);
      return true;
    });
  }
});

test('raw lines: arguments that are no object, numbers that are no integers and keys written twice', (t) => {
  const dir = library(t);
  const answers = rawSession(dir, [
    toolCall(1, 'nope', '[]'),
    toolCall(2, 'list_follow_ups', '{"limit":10.0}'),
    toolCall(3, 'list_follow_ups', '{"limit":9223372036854775808}'),
    toolCall(4, 'list_follow_ups', '{"limit":null}'),
    toolCall(5, 'list_follow_ups', '{"limit":5,"limit":6}'),
  ]);
  const refusal = (id) => {
    const result = answers.get(id).result;
    assert.equal(result.isError, true, JSON.stringify(result));
    return result.content[0].text;
  };
  assert.equal(refusal(1), 'The arguments for nope must be a JSON object.');
  assert.equal(refusal(2),
    'The arguments for list_follow_ups are not valid: invalid type: floating point `10.0`, expected i64.');
  assert.equal(refusal(3),
    'The arguments for list_follow_ups are not valid: invalid value: integer `9223372036854775808`, expected i64.');
  assert.equal(answers.get(4).result.isError, false);
  assert.equal(refusal(5), 'The arguments for list_follow_ups are not valid: duplicate field `limit`.');
});

test('a stored text that is not UTF-8 fails its call as unwritable and the next call is served', async (t) => {
  const dir = library(t);
  execFileSync('sqlite3', [...sqliteLoad, join(dir, 'corvane.db'),
    "INSERT INTO meetings (id, title, started_at, source, origin_device, status) VALUES " +
      "('01JBROKENTITLE000000000000', CAST(X'FF' AS TEXT), 1793104200000, 'recorded', 'test', 'ready');" +
      "INSERT INTO follow_ups (id, meeting_id, text, state, created_at, updated_at) VALUES " +
      "('01JBROKENFOLLOWUP000000000', '01JBROKENTITLE000000000000', 'Send the deck', 'open', 1, 1);"]);
  const client = await connect(t, dir);
  const broken = await client.callTool({ name: 'list_follow_ups', arguments: {} });
  assert.equal(broken.isError, true);
  assert.match(broken.content[0].text, /^The result could not be written: .*invalid UTF-8 byte.*\.$/);
  const next = await client.callTool({ name: 'list_follow_ups', arguments: { state: 'done' } });
  assert.equal(next.isError, false);
});
