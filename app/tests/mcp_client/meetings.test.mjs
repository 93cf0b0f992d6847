// The meeting and people tools, the activity feed and the meeting resource
// of `corvane mcp` through the real program and the real MCP client, on a
// library seeded with the sqlite3 shell. CORVANE_PROGRAM names the program.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

import { call, library, sql } from './support.mjs';

const corvane = process.env.CORVANE_PROGRAM;
assert.ok(corvane, 'CORVANE_PROGRAM must name the corvane program');
const here = dirname(fileURLToPath(import.meta.url));

const MEETING = '01JB0000000000000000000001';
const LONG = '01JB0000000000000000000002';
const CLIENTS = '01JB00000000000000000000C2';
const KIM = '01JB00000000000000000000P1';
const ILSE = '01JB00000000000000000000P2';
const STARTED = 1793111400000; // 2026-10-27 14:30 UTC

async function connect(t, dir) {
  const transport = new StdioClientTransport({
    command: corvane,
    args: ['mcp', '--data-dir', dir, '--agent', 'reviewer'],
    stderr: 'pipe',
  });
  const client = new Client({ name: 'corvane-tests', version: '1.0.0' });
  await client.connect(transport);
  t.after(() => client.close());
  return client;
}

// A meeting of 90 minutes filed under Clients in Work, with a summary, the
// user and Ilse (a voice match) speaking, a third speaker nobody named, two
// follow-ups and three turns; and a meeting of exactly an hour.
function seed(dir) {
  // Work is one of the library's own top-level collections.
  sql(dir, `INSERT INTO collections (id, name, color_idx, parent_id, created_at)
              SELECT '${CLIENTS}', 'Clients', 0, id, 2 FROM collections WHERE name = 'Work' AND parent_id IS NULL;
            INSERT INTO people (id, name, color_idx, is_owner) VALUES ('${KIM}', 'Kim', 0, 1), ('${ILSE}', 'Ilse', 1, 0);
            INSERT INTO meetings (id, title, started_at, duration_ms, source, origin_device, status, collection_id,
                                  summary_md, format_label, topics, created_at, updated_at)
              VALUES ('${MEETING}', 'Budget review', ${STARTED}, 5400000, 'zoom', 'dev', 'ready', '${CLIENTS}',
                      '## Outcome' || char(10) || char(10) || 'The budget holds.' || char(10), '1:1',
                      '["budget","hiring"]', 1, 1),
                     ('${LONG}', 'Hour', ${STARTED - 86400000}, 3600000, 'zoom', 'dev', 'ready', NULL,
                      NULL, NULL, NULL, 1, 1);
            INSERT INTO meeting_speakers (meeting_id, speaker_key, person_id, state) VALUES
              ('${MEETING}', 'S1', '${KIM}', 'owner'), ('${MEETING}', 'S2', '${ILSE}', 'auto');
            INSERT INTO follow_ups (id, meeting_id, text, state, owner_person_id, due_at, due_all_day, created_at,
                                    updated_at)
              VALUES ('01JB00000000000000000000F1', '${MEETING}', 'Share the sheet', 'open', NULL, NULL, 0, 1, 1),
                     ('01JB00000000000000000000F2', '${MEETING}', 'Call the bank', 'open', '${ILSE}',
                      1793352600000, 0, 2, 2);`);
  const turns = [
    [MEETING, 'S1', 1000, 4000, 'Shall we start?'],
    [MEETING, 'S2', 65000, 70000, 'The budget holds.'],
    [MEETING, 'S3', 3909000, 3912000, 'Good.'],
    [LONG, 'S1', 65000, 66000, 'one'],
  ];
  turns.forEach(([meeting, key, start, end, text], i) =>
    sql(dir, `INSERT INTO turns (id, meeting_id, track_kind, speaker_key, start_ms, end_ms, text)
                VALUES ('01JB000000000000000000000${i}', '${meeting}', 'mixed', '${key}', ${start}, ${end}, '${text}');
              INSERT INTO words (meeting_id, track_kind, idx, start_ms, end_ms, text, conf, speaker_key)
                VALUES ('${meeting}', 'mixed', ${i}, ${start}, ${end}, '${text}', 0.9, '${key}');`));
}

async function refusal(client, name, args) {
  const answer = await call(client, name, args);
  assert.equal(answer.error, true, answer.text);
  return answer.text;
}

test('the tool list shows the meeting and people tools with their hints', async (t) => {
  const client = await connect(t, library(t));
  const { tools } = await client.listTools();
  const byName = Object.fromEntries(tools.map((tool) => [tool.name, tool]));
  for (const name of ['list_meetings', 'search_meetings', 'get_meeting', 'write_summary', 'get_transcript',
                      'update_meeting', 'list_collections', 'propose_speaker_evidence', 'list_people', 'get_person',
                      'update_person', 'recent_activity'])
    assert.ok(byName[name], name);
  assert.equal(byName.list_meetings.annotations.readOnlyHint, true);
  assert.equal(byName.write_summary.annotations.idempotentHint, true);
  assert.equal(byName.update_person.annotations.readOnlyHint, false);
  assert.equal(byName.update_person.annotations.idempotentHint, false);
  assert.equal(byName.list_collections.description,
               'List every collection in tree order, each parent before its sub-collections. Each has the id, name, ' +
               'parent, top-level collection (Work or Personal), the agent its meetings go to, and how many ' +
               'meetings are filed directly in it (meetings) and in it with its sub-collections (meetings_total).');
  assert.deepEqual(byName.get_person.inputSchema,
                   { type: 'object', properties: { person_id: { type: 'string' } }, required: ['person_id'],
                     additionalProperties: false });
});

test('arguments are checked before the library is read or written', async (t) => {
  const dir = library(t);
  const client = await connect(t, dir);
  seed(dir);
  for (const limit of [0, 201])
    assert.equal(await refusal(client, 'list_meetings', { limit }), 'limit must be between 1 and 200.');
  assert.equal(await refusal(client, 'list_collections', { x: 1 }),
               'The arguments for list_collections are not valid: unknown field `x`, there are no fields.');
  assert.equal(await refusal(client, 'get_transcript', { meeting_id: MEETING, format: 'Json' }),
               'format must be compact or json, not Json.');
  assert.equal(await refusal(client, 'write_summary', {
    meeting_id: MEETING, title: 'T', format_label: '1:1', summary_markdown: 'x'.repeat(204801),
  }), 'summary_markdown can be at most 200 KB.');
  assert.equal(await refusal(client, 'update_meeting', { meeting_id: MEETING, title: '  ' }),
               'update_meeting needs at least one of title, format_label, topics or collection.');
  assert.equal(await refusal(client, 'update_person', {
    person_id: ILSE, add_facts: [{ text: 'Runs it', meeting_id: MEETING, source_ms: 0, state: 'High' }],
  }), "A fact's state must be confirmed or high.");
  assert.equal(await refusal(client, 'update_person', { person_id: ILSE }),
               'Nothing to change. Pass role, org, add_facts or retract_fact_ids.');
  assert.equal(sql(dir, 'SELECT COUNT(*) FROM person_facts'), '0');
  assert.equal(sql(dir, `SELECT title FROM meetings WHERE id = '${MEETING}'`), 'Budget review');
});

test('a list holds 50 meetings unless told otherwise, and a transcript pages by its budget', async (t) => {
  const dir = library(t);
  const client = await connect(t, dir);
  seed(dir);
  const rows = [];
  for (let i = 0; i < 55; ++i)
    rows.push(`('01JC0000000000000000000${String(i).padStart(3, '0')}', 'M${i}', ${i}, 'zoom', 'dev', 'ready')`);
  sql(dir, `INSERT INTO meetings (id, title, started_at, source, origin_device, status) VALUES ${rows.join(', ')}`);
  assert.equal(JSON.parse((await call(client, 'list_meetings', {})).text).meetings.length, 50);

  const whole = JSON.parse((await call(client, 'get_transcript', { meeting_id: MEETING })).text);
  const lines = whole.transcript.split('\n');
  assert.deepEqual(lines, ['[0:00:01] Kim: Shall we start?', '[0:01:05] Ilse?: The budget holds.',
                           '[1:05:09] Speaker 3: Good.']);
  // Every line costs its characters and one line break.
  const budget = lines.reduce((sum, line) => sum + line.length + 1, 0);
  const all = JSON.parse((await call(client, 'get_transcript', { meeting_id: MEETING, max_chars: budget })).text);
  assert.equal(all.returned_turns, 3);
  assert.equal(all.next_offset, null);
  const two = JSON.parse((await call(client, 'get_transcript', { meeting_id: MEETING, max_chars: budget - 1 })).text);
  assert.equal(two.returned_turns, 2);
  assert.equal(two.next_offset, 2);

  // A meeting of exactly an hour shows hours.
  const hour = JSON.parse((await call(client, 'get_transcript', { meeting_id: LONG })).text);
  assert.equal(hour.transcript, '[0:01:05] Speaker 1: one');
});

test('the meeting resource reads as its golden Markdown', async (t) => {
  const dir = library(t);
  const client = await connect(t, dir);
  seed(dir);
  const read = await client.readResource({ uri: `orvek://meeting/${MEETING}` });
  assert.equal(read.contents[0].mimeType, 'text/markdown');
  assert.equal(read.contents[0].text, readFileSync(join(here, 'golden', 'meeting_resource.md'), 'utf8'));

  const { resources } = await client.listResources();
  assert.deepEqual(resources[0], {
    uri: `orvek://meeting/${MEETING}`, name: 'Budget review', description: '2026-10-27 14:30 UTC, 1 h 30 min',
    mimeType: 'text/markdown',
  });
  const { resourceTemplates } = await client.listResourceTemplates();
  assert.equal(resourceTemplates[0].uriTemplate, 'orvek://meeting/{meeting_id}');
  await assert.rejects(client.readResource({ uri: 'orvek://meeting/' }), (error) => {
    assert.equal(error.code, -32002);
    assert.match(error.message, /orvek:\/\/meeting\/ is not a Orvek resource\. A meeting is read as orvek:\/\/meeting\/<meeting_id>, with an id from list_meetings\./);
    return true;
  });
});

test('two agents writing at once are both served, and the feed lists their changes', async (t) => {
  const dir = library(t);
  const first = await connect(t, dir);
  const second = await connect(t, dir);
  seed(dir);
  const writes = [];
  for (let i = 0; i < 20; ++i) {
    writes.push(call(first, 'write_summary', {
      meeting_id: MEETING, title: `Budget agreed ${i}`, format_label: '1:1', summary_markdown: `Round ${i}`,
    }));
    writes.push(call(second, 'update_meeting', { meeting_id: LONG, topics: [`topic ${i}`] }));
    writes.push(call(second, 'update_person', { person_id: ILSE, role: `Role ${i}` }));
  }
  for (const answer of await Promise.all(writes)) assert.equal(answer.error, false, answer.text);

  const feed = JSON.parse((await call(first, 'recent_activity', { since: '2026-01-01', kinds: ['meeting'] })).text);
  assert.deepEqual(feed.events.map((event) => event.id).sort(), [LONG, MEETING].sort());
  assert.equal(feed.truncated, false);
  assert.equal(await refusal(first, 'recent_activity', { since: 'not a time', kinds: ['Meeting'] }),
    'Meeting is not a kind of change. kinds can hold meeting, follow_up, action, fact and handoff.');
});
