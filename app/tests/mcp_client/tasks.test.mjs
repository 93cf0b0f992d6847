// The task tools of `corvane mcp` through the real program and the real MCP
// client, on a library read back with the sqlite3 shell. The program runs in
// the zone TZ names, and under faketime where a test needs the clock on a
// given day. CORVANE_PROGRAM names the program.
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

const USER = '01JB00000000000000000000P1';
const ADA = '01JB00000000000000000000P2';

// A server on `dir` in the zone `tz`; with `clock` ("2026-11-12 02:00:00
// UTC"), its clock starts there.
async function serve(t, dir, tz, clock) {
  const program = ['mcp', '--data-dir', dir, '--agent', 'node-client'];
  const transport = new StdioClientTransport({
    command: clock ? 'faketime' : corvane,
    args: clock ? [clock, corvane, ...program] : program,
    env: { ...process.env, TZ: tz, FAKETIME_DONT_FAKE_MONOTONIC: '1' },
    stderr: 'pipe',
  });
  const client = new Client({ name: 'corvane-tests', version: '1.0.0' });
  await client.connect(transport);
  t.after(() => client.close());
  return client;
}

// The user and Ada in People of a library the first server brought up to the
// current schema.
function seed(dir) {
  sql(dir, `INSERT INTO people (id, name, color_idx, is_owner) VALUES ('${USER}', 'Kim', 0, 1), ('${ADA}', 'Ada', 1, 0)`);
}

async function ok(client, name, args) {
  const answer = await call(client, name, args);
  assert.equal(answer.error, false, answer.text);
  return JSON.parse(answer.text);
}

async function refused(client, name, args, sentence) {
  const answer = await call(client, name, args);
  assert.equal(answer.error, true, answer.text);
  assert.equal(answer.text, sentence);
}

const receipts = (dir) => sql(dir, 'SELECT description FROM agent_actions ORDER BY rowid');

test('creating and changing tasks, with dues on the user clock or at an offset', async (t) => {
  const dir = library(t);
  const berlin = await serve(t, dir, 'Europe/Berlin');
  seed(dir);

  const milk = await ok(berlin, 'create_task', { text: 'Buy milk' });
  assert.deepEqual([milk.priority, milk.kind, milk.owner_person_id, milk.owner, milk.state], [4, 'mine', USER, 'Kim', 'open']);
  assert.equal(sql(dir, 'SELECT COUNT(*) FROM agent_actions'), '0');
  assert.equal(sql(dir, `SELECT created_by FROM follow_ups WHERE id = '${milk.id}'`), 'node-client');

  await refused(berlin, 'create_task', { text: 'x', due: '2026-11-12', due_all_day: false },
    'due is a date without a time, so it is due all day. Give a time too, or leave due_all_day out.');
  const offset = await ok(berlin, 'create_task', { text: 'Call', due: '2026-11-12T15:00+02:00' });
  assert.equal(offset.due, '2026-11-12T13:00:00.000Z');
  assert.equal(offset.due_local, '2026-11-12T14:00');

  const changed = await ok(berlin, 'update_task', { id: milk.id, text: 'Buy oat milk', labels: ['#errand', 'errand', 'Errand'] });
  assert.deepEqual(changed.labels, ['errand']);
  assert.equal(receipts(dir), "Changed a task's text and labels");
  assert.equal(sql(dir, 'SELECT ref || \' \' || created_by FROM agent_actions'), `follow_up:${milk.id} node-client`);

  await refused(berlin, 'update_task', { id: milk.id },
    'update_task needs at least one of text, notes, due, priority, owner, for, collection, labels or repeats.');
  await refused(berlin, 'update_task', { id: milk.id, labels: Array.from({ length: 21 }, (_, i) => `l${i}`) },
    'labels can have at most 20 items.');
  await refused(berlin, 'update_task', { id: milk.id, repeats: 'Daily' },
    'repeats must be daily, weekdays, weekly, monthly or none.');
  await refused(berlin, 'person_commitments', { person: 'me' },
    "That is the user. person_commitments shows what the user and someone else owe each other; use list_tasks for the user's own tasks.");
  await refused(berlin, 'list_tasks', { view: 'done', state: 'open' },
    'Give view or state, not both. A view picks its own tasks (done, for example, is the closed ones).');
  await refused(berlin, 'list_tasks', { meeting_id: '01JB0000000000000000000009' },
    'No meeting has the id 01JB0000000000000000000009. Use list_meetings or search_meetings to find it.');
  assert.equal(receipts(dir), "Changed a task's text and labels");

  const newYork = await serve(t, dir, 'America/New_York');
  const local = await ok(newYork, 'create_task', { text: 'Lunch', due: '2026-11-12T15:00' });
  assert.equal(local.due, '2026-11-12T20:00:00.000Z');
  const gap = await ok(newYork, 'create_task', { text: 'Night shift', due: '2026-03-08T02:30' });
  assert.equal(gap.due, '2026-03-08T07:30:00.000Z');
  assert.equal(gap.due_local, '2026-03-08T03:30');
});

test('completing a repeating task on 12 November moves it to its next date', async (t) => {
  const dir = library(t);
  const client = await serve(t, dir, 'Europe/Berlin', '2026-11-12 09:00:00 UTC');
  seed(dir);

  const daily = await ok(client, 'create_task', { text: 'Stand-up notes', due: '2026-11-12', repeats: 'daily' });
  const moved = await ok(client, 'complete_task', { id: daily.id });
  assert.deepEqual([moved.repeated, moved.next_due_local, moved.task.state], [true, '2026-11-13', 'open']);
  assert.equal(moved.next_due, '2026-11-13T11:00:00.000Z');

  const monthly = await ok(client, 'create_task', { text: 'Invoice', due: '2026-11-12T15:00', repeats: 'monthly' });
  const timed = await ok(client, 'set_task_state', { id: monthly.id, state: 'done' });
  assert.equal(timed.next_due_local, '2026-12-12T15:00');

  const once = await ok(client, 'create_task', { text: 'Once' });
  assert.equal((await ok(client, 'complete_task', { id: once.id })).task.state, 'done');
  const again = await ok(client, 'complete_task', { id: once.id });
  assert.deepEqual([again.repeated, again.next_due, again.task.state], [false, null, 'done']);

  assert.equal(receipts(dir), [
    'Completed a repeating task, next due 2026-11-13',
    'Completed a repeating task, next due 2026-12-12 15:00',
    'Marked a task done',
  ].join('\n'));
});

test('one library read in Berlin and in New York at 02:00 UTC on 12 November', async (t) => {
  const dir = library(t);
  const clock = '2026-11-12 02:00:00 UTC';
  const berlin = await serve(t, dir, 'Europe/Berlin', clock);
  seed(dir);
  const task = await ok(berlin, 'create_task', { text: 'Pay rent', due: '2026-11-12' });
  assert.equal(task.due_local, '2026-11-12');

  const inBerlin = await ok(berlin, 'list_tasks', { view: 'today' });
  assert.equal(inBerlin.today, '2026-11-12');
  assert.deepEqual(inBerlin.tasks.map((listed) => [listed.id, listed.due_local]), [[task.id, '2026-11-12']]);

  // 21:00 on the 11th in New York: the task is still to come.
  const newYork = await serve(t, dir, 'America/New_York', clock);
  const today = await ok(newYork, 'list_tasks', { view: 'today' });
  assert.equal(today.today, '2026-11-11');
  assert.deepEqual(today.tasks, []);
  const upcoming = await ok(newYork, 'list_tasks', { view: 'upcoming' });
  assert.deepEqual(upcoming.tasks.map((listed) => [listed.id, listed.due_local]), [[task.id, '2026-11-12']]);
});
