// The follow-up tools of `corvane mcp` through the real program and the real
// MCP client, on a library seeded with the sqlite3 shell and read back with
// it, in Berlin time. CORVANE_PROGRAM names the program.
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

const MEETING = '01JB0000000000000000000001';
const OTHER_MEETING = '01JB0000000000000000000002';
const ELSEWHERE = '01JB00000000000000000000F1';

// A server on a fresh library (brought up to the current schema by the
// program), then two meetings, the user and a follow-up of the other meeting.
async function connect(t) {
  const dir = mkdtempSync(join(tmpdir(), 'corvane-follow-ups-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  writeFileSync(join(dir, 'corvane.db'), '');
  const transport = new StdioClientTransport({
    command: corvane,
    args: ['mcp', '--data-dir', dir, '--agent', 'node-client'],
    env: { ...process.env, TZ: 'Europe/Berlin' },
    stderr: 'pipe',
  });
  const client = new Client({ name: 'corvane-tests', version: '1.0.0' });
  await client.connect(transport);
  t.after(() => client.close());
  for (const [id, started] of [[MEETING, 1793000000000], [OTHER_MEETING, 1792000000000]])
    sql(dir, `INSERT INTO meetings (id, title, started_at, source, origin_device, status)
              VALUES ('${id}', 'Planning', ${started}, 'zoom', 'dev', 'ready')`);
  sql(dir, `INSERT INTO people (id, name, color_idx, is_owner) VALUES ('01JB00000000000000000000P1', 'Kim', 0, 1)`);
  sql(dir, `INSERT INTO follow_ups (id, meeting_id, text, state, created_at, updated_at)
            VALUES ('${ELSEWHERE}', '${OTHER_MEETING}', 'Elsewhere', 'open', 1, 1)`);
  return { client, dir };
}

test('filing follow-ups answers their ids; a bad correction writes nothing', async (t) => {
  const { client, dir } = await connect(t);
  const items = [
    { text: 'Send deck', owner: 'me', due: '2026-10-27' },
    { text: 'Book room', due: '2026-10-27T14:30:00' },
  ];
  const filed = await call(client, 'add_follow_ups', { meeting_id: MEETING, items });
  assert.equal(filed.error, false, filed.text);
  const { ids } = JSON.parse(filed.text);
  assert.equal(ids.length, 2);

  const listed = JSON.parse((await call(client, 'list_follow_ups', { meeting_id: MEETING })).text).follow_ups;
  assert.deepEqual(
    listed.map((f) => [f.id, f.due, f.due_all_day, f.due_local, f.owner]),
    [
      [ids[0], '2026-10-27T11:00:00.000Z', true, '2026-10-27', 'Kim'],
      [ids[1], '2026-10-27T14:30:00.000Z', false, '2026-10-27T15:30', null],
    ],
  );
  assert.equal(Object.keys(listed[0]).length, 16);

  const before = sql(dir, 'SELECT COUNT(*) FROM follow_ups');
  const wrong = await call(client, 'add_follow_ups', {
    meeting_id: MEETING,
    items: [{ text: 'Third' }, { id: ELSEWHERE, text: 'Changed' }],
  });
  assert.equal(wrong.error, true);
  assert.equal(wrong.text, `This meeting has no follow-up with the id ${ELSEWHERE}. get_meeting lists its follow-ups.`);
  assert.equal(sql(dir, 'SELECT COUNT(*) FROM follow_ups'), before);
  assert.equal(sql(dir, `SELECT text FROM follow_ups WHERE id = '${ELSEWHERE}'`), 'Elsewhere');
});

test('a correction changes only text, owner or due, and a blank owner clears it', async (t) => {
  const { client, dir } = await connect(t);
  const filed = await call(client, 'add_follow_ups', { meeting_id: MEETING, items: [{ text: 'Send deck', owner: 'Kim' }] });
  const [id] = JSON.parse(filed.text).ids;

  const refused = await call(client, 'add_follow_ups', { meeting_id: MEETING, items: [{ id, source_ms: 0 }] });
  assert.equal(refused.error, true);
  assert.equal(
    refused.text,
    'A correction changes only the text, owner or due. Leave source_ms and external_ref out when you give an id.',
  );

  const cleared = await call(client, 'add_follow_ups', { meeting_id: MEETING, items: [{ id, owner: '   ' }] });
  assert.equal(cleared.error, false, cleared.text);
  assert.deepEqual(JSON.parse(cleared.text), { ids: [id] });
  assert.equal(sql(dir, `SELECT COALESCE(owner_person_id, 'none') || ' ' || text FROM follow_ups WHERE id = '${id}'`),
               'none Send deck');

  const done = await call(client, 'update_follow_up', { follow_up_id: id, state: 'done', text: 'Sent the deck' });
  assert.equal(done.error, false, done.text);
  assert.equal(JSON.parse(done.text).state, 'done');
  assert.equal(sql(dir, `SELECT description || ' ' || ref || ' ' || created_by FROM agent_actions`),
               `Marked a follow-up done and changed its text follow_up:${id} node-client`);
});

test('an owner an agent sets and then clears never brings back the name an imported note gave', async (t) => {
  const { client, dir } = await connect(t);
  const IMPORTED = '01JB00000000000000000000F2';
  sql(dir, `INSERT INTO people (id, name, color_idx, is_owner) VALUES ('01JB00000000000000000000P2', 'Grace', 1, 0)`);
  sql(dir, `INSERT INTO follow_ups (id, meeting_id, text, state, created_by, created_at, updated_at)
            VALUES ('${IMPORTED}', '${MEETING}', 'Book the venue', 'open', 'import', 1, 1)`);
  sql(dir, `INSERT INTO follow_up_owner_names (follow_up_id, name) VALUES ('${IMPORTED}', 'Ada L.')`);
  const owners = async () => {
    const followUps = JSON.parse((await call(client, 'list_follow_ups', { meeting_id: MEETING })).text).follow_ups;
    const tasks = JSON.parse((await call(client, 'list_tasks', { meeting_id: MEETING })).text).tasks;
    return [followUps.find((f) => f.id === IMPORTED).owner, tasks.find((task) => task.id === IMPORTED).kind];
  };
  assert.deepEqual(await owners(), ['Ada L.', 'waiting']);

  const given = await call(client, 'update_follow_up', { follow_up_id: IMPORTED, owner: 'Grace' });
  assert.equal(given.error, false, given.text);
  assert.equal(JSON.parse(given.text).owner, 'Grace');
  assert.deepEqual(await owners(), ['Grace', 'waiting']);

  const cleared = await call(client, 'update_follow_up', { follow_up_id: IMPORTED, owner: '' });
  assert.equal(cleared.error, false, cleared.text);
  assert.equal(JSON.parse(cleared.text).owner, null);
  assert.deepEqual(await owners(), [null, 'mine']);
  assert.equal(sql(dir, `SELECT COUNT(*) FROM follow_up_owner_names WHERE follow_up_id = '${IMPORTED}'`), '0');
});
