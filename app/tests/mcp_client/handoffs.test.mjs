// The hand-off tools of `corvane mcp` through the real program and the real
// MCP client, on a library seeded with the sqlite3 shell and read back with
// it. CORVANE_PROGRAM names the program.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

import { call, library, sql } from './support.mjs';

const corvane = process.env.CORVANE_PROGRAM;
assert.ok(corvane, 'CORVANE_PROGRAM must name the corvane program');

const MEETING = '01JB0000000000000000000001';
const CLAIM_MS = 35 * 60 * 1000;

// A server for one agent on the library (brought up to the current schema by
// the program); its standard error is collected in `stderr()`.
async function serve(t, dir, agent, extra = []) {
  const transport = new StdioClientTransport({
    command: corvane,
    args: ['mcp', '--data-dir', dir, '--agent', agent, ...extra],
    stderr: 'pipe',
  });
  let stderr = '';
  transport.stderr.on('data', (chunk) => { stderr += chunk; });
  const client = new Client({ name: 'corvane-tests', version: '1.0.0' });
  await client.connect(transport);
  t.after(() => client.close());
  if (sql(dir, `SELECT COUNT(*) FROM meetings WHERE id = '${MEETING}'`) === '0')
    sql(dir, `INSERT INTO meetings (id, title, started_at, source, origin_device, status)
              VALUES ('${MEETING}', 'Planning', 1793000000000, 'zoom', 'dev', 'ready')`);
  return { client, stderr: () => stderr };
}

function job(dir, id, { state = 'ready', kind = 'handoff', payload = null, leaseUntil = null, token = null,
                        holder = null } = {}) {
  const text = (v) => (v === null ? 'NULL' : `'${v}'`);
  sql(dir, `INSERT INTO handoff_jobs (id, meeting_id, kind, agent_name, executor, state, ready_at, payload,
              created_at, updated_at, lease_holder, lease_until, claim_token)
            VALUES ('${id}', '${MEETING}', '${kind}', 'Claude Code', 'laptop', '${state}', 1, ${text(payload)}, 1, 1,
                    ${text(holder)}, ${leaseUntil === null ? 'NULL' : leaseUntil}, ${text(token)})`);
}

function run(dir, jobId, engine) {
  sql(dir, `INSERT INTO agent_runs (id, job_id, device, agent_name, engine, started_at, status)
            VALUES (lower(hex(randomblob(13))), '${jobId}', 'dev', 'exec', ${engine === null ? 'NULL' : `'${engine}'`},
                    1, 'running')`);
}

test('a claim lasts 35 minutes, renews under the same claim and a failure note lands on the pull run', async (t) => {
  const dir = library(t);
  const { client } = await serve(t, dir, 'Claude Code');
  const id = '01JB00000000000000000000J1';
  job(dir, id);

  const before = Date.now();
  const first = await call(client, 'get_handoff', { job_id: id });
  assert.equal(first.error, false, first.text);
  const view = JSON.parse(first.text);
  assert.equal(view.claim.length, 26);
  assert.equal(view.claimed_by, 'Claude Code');
  const until = Date.parse(view.claimed_until);
  assert.ok(until >= before + CLAIM_MS && until <= Date.now() + CLAIM_MS, view.claimed_until);
  assert.equal(sql(dir, 'SELECT engine || \' \' || status || \' \' || agent_name FROM agent_runs'),
               'pull running Claude Code');

  await new Promise((resolve) => setTimeout(resolve, 20));
  const again = JSON.parse((await call(client, 'get_handoff', { job_id: id, claim: view.claim })).text);
  assert.equal(again.claim, view.claim);
  assert.ok(Date.parse(again.claimed_until) > until);
  assert.equal(sql(dir, 'SELECT COUNT(*) FROM agent_runs'), '1');

  const failed = await call(client, 'complete_handoff',
                            { job_id: id, status: ' failed ', note: 'no audio', claim: view.claim });
  assert.equal(failed.error, false, failed.text);
  assert.equal(JSON.parse(failed.text).state, 'failed');
  assert.equal(sql(dir, `SELECT state || ' ' || completed_by FROM handoff_jobs WHERE id = '${id}'`),
               'failed Claude Code');
  assert.equal(sql(dir, 'SELECT status FROM agent_runs'), 'failed');
  assert.equal(sql(dir, `SELECT a.description || '|' || a.ref || '|' || (a.run_id = r.id)
                         FROM agent_actions a, agent_runs r`),
               `Hand-off failed: no audio|job:${id}|1`);
});

test('two servers race for one job, and listing puts lapsed claims back', async (t) => {
  const dir = library(t);
  const one = await serve(t, dir, 'Claude Code');
  const two = await serve(t, dir, 'Claude Code');
  const raced = '01JB00000000000000000000J2';
  job(dir, raced);
  const answers = await Promise.all([one, two].map(({ client }) => call(client, 'get_handoff', { job_id: raced })));
  assert.deepEqual(answers.map((a) => a.error).sort(), [false, true]);
  assert.equal(answers.find((a) => a.error).text, 'Another agent is already working on this hand-off.');

  sql(dir, `UPDATE handoff_jobs SET lease_until = ${Date.now()} WHERE id = '${raced}'`);
  const executor = '01JB00000000000000000000J3';
  const noEngine = '01JB00000000000000000000J4';
  job(dir, executor, { state: 'claimed', leaseUntil: 1, token: '01JB00000000000000000000T3', holder: 'exec' });
  run(dir, executor, 'claude_cli');
  job(dir, noEngine, { state: 'claimed', leaseUntil: 1, token: '01JB00000000000000000000T4', holder: 'exec' });
  run(dir, noEngine, null);

  const listed = JSON.parse((await call(one.client, 'list_handoffs', {})).text).jobs;
  assert.deepEqual(listed.map((j) => j.id).sort(), [raced, noEngine].sort());
  assert.equal(sql(dir, `SELECT status FROM agent_runs WHERE job_id = '${raced}'`), 'expired');
  assert.equal(sql(dir, `SELECT status FROM agent_runs WHERE job_id = '${noEngine}'`), 'expired');
  assert.equal(sql(dir, `SELECT state FROM handoff_jobs WHERE id = '${executor}'`), 'claimed');
  assert.equal(sql(dir, `SELECT status FROM agent_runs WHERE job_id = '${executor}'`), 'running');
});

test('a server started with the executor\'s claim renews it and finishes the job without a claim', async (t) => {
  const dir = library(t);
  const token = '01JB00000000000000000000T5';
  const id = '01JB00000000000000000000J5';
  const { client } = await serve(t, dir, 'Claude Code', ['--claim', token]);
  job(dir, id, { state: 'claimed', leaseUntil: Date.now() + 60000, token, holder: 'Claude Code' });
  run(dir, id, 'claude_cli');

  const renewed = JSON.parse((await call(client, 'get_handoff', { job_id: id })).text);
  assert.equal(renewed.claim, token);
  assert.equal(sql(dir, 'SELECT COUNT(*) FROM agent_runs WHERE engine = \'pull\''), '0');

  const done = await call(client, 'complete_handoff', { job_id: id, status: 'done' });
  assert.equal(done.error, false, done.text);
  assert.equal(sql(dir, `SELECT state FROM handoff_jobs WHERE id = '${id}'`), 'done');
  const refused = await call(client, 'complete_handoff', { job_id: id, status: 'failed' });
  assert.equal(refused.error, true);
  assert.equal(refused.text, 'This hand-off is already done, so it cannot be marked failed.');
});

test('a correction lists each identity change once; a hand-off lists none', async (t) => {
  const dir = library(t);
  const { client } = await serve(t, dir, 'Codex');
  sql(dir, `INSERT INTO identity_changes (id, from_label, to_person_id, meeting_ids, created_at)
            VALUES ('A', 'Speaker 1', NULL, '["${MEETING}"]', 1)`);
  job(dir, '01JB00000000000000000000J6',
      { state: 'done', kind: 'correction', payload: '{"identity_change_id":"A","identity_change_ids":["A","gone"]}' });
  job(dir, '01JB00000000000000000000J7', { state: 'done' });

  const correction = JSON.parse((await call(client, 'get_handoff', { job_id: '01JB00000000000000000000J6' })).text);
  assert.deepEqual(correction.identity_changes.map((c) => c.id), ['A']);
  assert.equal(correction.identity_changes[0].from_label, 'Speaker 1');
  const handoff = JSON.parse((await call(client, 'get_handoff', { job_id: '01JB00000000000000000000J7' })).text);
  assert.equal('identity_changes' in handoff, false);
  assert.equal('claim' in handoff, false);
});

test('a sync configuration saved while serving holds hand-offs back, said once on standard error', async (t) => {
  const dir = library(t);
  const server = await serve(t, dir, 'Codex');
  job(dir, '01JB00000000000000000000J8');
  job(dir, '01JB00000000000000000000J9');
  sql(dir, `INSERT INTO sync_state (key, value) VALUES ('method', 'relay'), ('relay_url', 'https://relay.example')`);

  for (const id of ['01JB00000000000000000000J8', '01JB00000000000000000000J9']) {
    const refused = await call(server.client, 'get_handoff', { job_id: id });
    assert.equal(refused.error, true);
    assert.equal(refused.text, 'Sync is set up but not working, so hand-offs wait. Open Settings, Sync.');
  }
  assert.equal(server.stderr(), 'Sync is set up but not working, so hand-offs wait. Open Settings, Sync.\n');
  assert.equal(sql(dir, 'SELECT COUNT(*) FROM handoff_jobs WHERE state = \'ready\''), '2');
});

test('following the handle_handoffs prompt finishes the job, and recent_activity lists what was done', async (t) => {
  const dir = library(t);
  const { client } = await serve(t, dir, 'Claude Code');
  const id = '01JB00000000000000000000JA';
  const since = new Date(Date.now() - 1000).toISOString();
  job(dir, id);

  const prompt = await client.getPrompt({ name: 'handle_handoffs', arguments: { agent: 'Claude Code' } });
  const steps = prompt.messages[0].content.text;
  for (const tool of ['list_handoffs', 'get_handoff', 'get_meeting', 'log_actions', 'complete_handoff'])
    assert.ok(steps.includes(tool), tool);

  const ready = JSON.parse((await call(client, 'list_handoffs', { state: 'ready', agent: 'Claude Code' })).text).jobs;
  assert.deepEqual(ready.map((j) => [j.id, j.meeting_title]), [[id, 'Planning']]);
  const claimed = JSON.parse((await call(client, 'get_handoff', { job_id: id })).text);
  const meeting = JSON.parse((await call(client, 'get_meeting', { meeting_id: claimed.meeting_id })).text);
  assert.equal(meeting.title, 'Planning');
  const logged = await call(client, 'log_actions', {
    meeting_id: meeting.id,
    actions: [{ kind: 'todo', description: 'Filed the deck review', ref: 'T-7' }],
  });
  assert.equal(logged.error, false, logged.text);
  const done = await call(client, 'complete_handoff', { job_id: id, status: 'done', claim: claimed.claim,
                                                         note: 'Summarized' });
  assert.equal(done.error, false, done.text);

  assert.equal(sql(dir, `SELECT state || ' ' || completed_by FROM handoff_jobs WHERE id = '${id}'`), 'done Claude Code');
  assert.equal(sql(dir, 'SELECT engine || \' \' || status FROM agent_runs'), 'pull ok');
  assert.equal(sql(dir, 'SELECT kind || \' \' || description || \' \' || ref FROM agent_actions ORDER BY created_at, id'),
               `todo Filed the deck review T-7\nother Hand-off done: Summarized job:${id}`);

  const activity = JSON.parse((await call(client, 'recent_activity', { since, kinds: ['action', 'handoff'] })).text);
  const events = activity.events.map((e) => [e.kind, e.action_kind ?? e.state, e.by ?? e.completed_by]);
  assert.deepEqual(events[0], ['action', 'todo', 'Claude Code']);
  assert.deepEqual(events.slice(1).sort(), [['action', 'other', 'Claude Code'], ['handoff', 'done', 'Claude Code']]);
  const times = activity.events.map((e) => Date.parse(e.at));
  assert.deepEqual(times, [...times].sort((a, b) => a - b));
});
