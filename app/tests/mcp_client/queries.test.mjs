// The queries under the meeting tools and the calendar tool of `corvane mcp`
// through the real program and the real MCP client, on a library seeded with
// the sqlite3 shell: title and summary search with their snippets,
// transcript hits shared out between meetings with their counts, meeting
// updates with their receipts, collection counts and two agents' calendars.
// CORVANE_PROGRAM names the program.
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

const PRICING = '01JC0000000000000000000001';
const NOTES = '01JC0000000000000000000002';
const EMPTY = '01JC00000000000000000000C1';

async function connect(t, dir, agent) {
  const transport = new StdioClientTransport({
    command: corvane,
    args: ['mcp', '--data-dir', dir, '--agent', agent],
    stderr: 'pipe',
  });
  const client = new Client({ name: 'corvane-tests', version: '1.0.0' });
  await client.connect(transport);
  t.after(() => client.close());
  return client;
}

async function answer(client, name, args) {
  const got = await call(client, name, args);
  assert.equal(got.error, false, got.text);
  return JSON.parse(got.text);
}

// Two meetings under Work, one of whose summary matches in its 10th piece,
// and an empty collection beside them.
function seed(dir) {
  const pieces = Array.from({ length: 30 }, (_, i) => (i === 9 ? 'pricing' : `w${i + 1}`)).join(' ');
  sql(dir, `INSERT INTO collections (id, name, color_idx, parent_id, created_at)
              SELECT '${EMPTY}', 'Hiring', 0, id, 2 FROM collections WHERE name = 'Work' AND parent_id IS NULL;
            INSERT INTO meetings (id, title, started_at, source, origin_device, status, collection_id, summary_md,
                                  created_at, updated_at)
              SELECT '${PRICING}', 'Follow up on pricing', 1793111400000, 'zoom', 'dev', 'ready', id,
                     'We talked about pricing.', 1, 1 FROM collections WHERE name = 'Work' AND parent_id IS NULL;
            INSERT INTO meetings (id, title, started_at, source, origin_device, status, collection_id, summary_md,
                                  created_at, updated_at)
              SELECT '${NOTES}', 'Up, then follow', 1793011400000, 'zoom', 'dev', 'ready', id, '${pieces}', 1, 1
                FROM collections WHERE name = 'Work' AND parent_id IS NULL;`);
}

test('titles and summaries match whole words and show them in bold', async (t) => {
  const dir = library(t);
  const client = await connect(t, dir, 'reviewer');
  seed(dir);
  const titles = (await answer(client, 'search_meetings', { query: 'follow-up', match_in: ['title'] })).hits;
  assert.deepEqual(titles.map((hit) => [hit.meeting_id, hit.snippet, hit.match_in]),
                   [[PRICING, '**Follow up** on pricing', 'title']]);

  // The title wins over the summary; the other meeting's summary starts its
  // excerpt four pieces before the match.
  const both = (await answer(client, 'search_meetings', { query: 'PRICING', match_in: ['title', 'summary'] })).hits;
  assert.deepEqual(both.map((hit) => [hit.meeting_id, hit.match_in, hit.snippet]), [
    [PRICING, 'title', 'Follow up on **pricing**'],
    [NOTES, 'summary', '...w6 w7 w8 w9 **pricing** w11 w12 w13 w14 w15 w16 w17 w18 w19...'],
  ]);
});

// A library as the version before the index of unspaced scripts left it:
// the program makes the current schema, the shell takes that index out again
// and stores a Japanese turn as that version did.
function seed_before_unspaced_index(dir) {
  const turn = '予算の見直しを始めましょう。';
  sql(dir, `PRAGMA writable_schema = ON;
            DELETE FROM sqlite_master WHERE name GLOB 'transcript_unspaced_fts*';
            PRAGMA writable_schema = OFF;
            VACUUM;
            PRAGMA user_version = 18;
            INSERT INTO meetings (id, title, started_at, source, origin_device, status, created_at, updated_at)
              VALUES ('${PRICING}', '定例会議', 1793111400000, 'import', 'dev', 'ready', 1, 1);
            INSERT INTO turns (id, meeting_id, track_kind, start_ms, end_ms, text)
              VALUES ('T1', '${PRICING}', 'mic', 4000, 6000, '${turn}');
            INSERT INTO transcript_fts (rowid, meeting_id, turn_id, text)
              SELECT rowid + (1 << 40), meeting_id, id, text FROM turns;`);
}

test('after the update, a Japanese word is found inside the sentence an older version stored', async (t) => {
  const dir = library(t);
  await (await connect(t, dir, 'reviewer')).close();
  seed_before_unspaced_index(dir);
  const client = await connect(t, dir, 'reviewer');
  const found = (await answer(client, 'search_meetings', { query: '予算' })).hits;
  assert.deepEqual(found.map((hit) => [hit.meeting_id, hit.match_in, hit.start_ms, hit.snippet]),
                   [[PRICING, 'transcript', 4000, '**予算**の見直しを始めましょ...']]);
  const titled = (await answer(client, 'search_meetings', { query: '会議', match_in: ['title'] })).hits;
  assert.deepEqual(titled.map((hit) => hit.snippet), ['定例**会議**']);
  assert.equal(sql(dir, 'PRAGMA user_version'), '23');
});

// A word said in every turn of one long meeting, twice in another and once
// in a third.
function seed_rain(dir) {
  sql(dir, `INSERT INTO meetings (id, title, started_at, source, origin_device, status, created_at, updated_at)
              VALUES ('${PRICING}', 'Site walk', 1793111400000, 'zoom', 'dev', 'ready', 1, 1),
                     ('${NOTES}', 'Weekly', 1793011400000, 'zoom', 'dev', 'ready', 1, 1),
                     ('${EMPTY}', 'Roof', 1792911400000, 'zoom', 'dev', 'ready', 1, 1);
            WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 29)
            INSERT INTO turns (id, meeting_id, track_kind, start_ms, end_ms, text)
              SELECT printf('L%02d', i), '${PRICING}', 'mic', i * 1000, i * 1000 + 900, 'rain rain rain' FROM n;
            INSERT INTO turns (id, meeting_id, track_kind, start_ms, end_ms, text)
              VALUES ('W1', '${NOTES}', 'mic', 0, 900, 'it may rain later today'),
                     ('W2', '${NOTES}', 'mic', 1000, 1900, 'the rain held off in the end'),
                     ('R1', '${EMPTY}', 'mic', 0, 900, 'rain at last');
            INSERT INTO transcript_fts (meeting_id, turn_id, text) SELECT meeting_id, id, text FROM turns;`);
}

test('transcript hits are shared out between the meetings, each with its count, and one meeting pages on', async (t) => {
  const dir = library(t);
  const client = await connect(t, dir, 'reviewer');
  seed_rain(dir);
  const first = (await answer(client, 'search_meetings', { query: 'rain', limit: 3 })).hits;
  assert.deepEqual(first.map((hit) => [hit.meeting_id, hit.meeting_turn_hits]).sort(), [
    [PRICING, 30], [NOTES, 2], [EMPTY, 1],
  ].sort());

  // More of the long meeting, a page at a time, until it has given every turn.
  const starts = new Set();
  for (const offset of [0, 20]) {
    const page = (await answer(client, 'search_meetings', { query: 'rain', meeting_id: PRICING, offset })).hits;
    assert.equal(page.length, offset === 0 ? 20 : 10);
    for (const hit of page) {
      assert.deepEqual([hit.meeting_id, hit.meeting_turn_hits], [PRICING, 30]);
      starts.add(hit.start_ms);
    }
  }
  assert.equal(starts.size, 30);

  assert.deepEqual(await call(client, 'search_meetings', { query: 'rain', meeting_id: '01JC0000000000000000000009' }), {
    error: true,
    text: 'No meeting has the id 01JC0000000000000000000009. Use list_meetings or search_meetings to find it.',
  });
});

test('update_meeting leaves a receipt naming what changed, and only then', async (t) => {
  const dir = library(t);
  const client = await connect(t, dir, 'reviewer');
  seed(dir);
  const hiring = async () =>
    (await answer(client, 'list_collections', {})).collections.find((item) => item.id === EMPTY);
  assert.deepEqual(await hiring(), {
    id: EMPTY, name: 'Hiring', parent_id: sql(dir, "SELECT parent_id FROM collections WHERE name = 'Hiring'"),
    parent: 'Work', top_level: 'Work', agent: null, meetings: 0, meetings_total: 0,
  });
  await answer(client, 'update_meeting', { meeting_id: PRICING, title: 'Pricing', topics: ['q3'] });
  const updated = await answer(client, 'update_meeting', {
    meeting_id: NOTES, title: 'Notes', format_label: '1:1', topics: ['q3'], collection: 'Hiring',
  });
  assert.equal(updated.collection.name, 'Hiring');
  assert.equal(updated.created_collection, false);
  sql(dir, `UPDATE meetings SET updated_at = 5 WHERE id = '${PRICING}'`);
  await answer(client, 'update_meeting', { meeting_id: PRICING, title: 'Pricing' });
  assert.equal(sql(dir, `SELECT updated_at > 5 FROM meetings WHERE id = '${PRICING}'`), '1');
  assert.equal(sql(dir, 'SELECT kind, description, ref, created_by FROM agent_actions ORDER BY description'), [
    `other|Changed the meeting title and topics|meeting:${PRICING}|reviewer`,
    `other|Changed the meeting title, format label, topics and collection|meeting:${NOTES}|reviewer`,
  ].join('\n'));
  const filed = await hiring();
  assert.deepEqual([filed.meetings, filed.meetings_total], [1, 1]);
});

test('each agent replaces only its own upcoming meetings', async (t) => {
  const dir = library(t);
  const a = await connect(t, dir, 'A');
  const b = await connect(t, dir, 'B');
  const standup = { title: 'Standup', starts_at: '2026-10-27T14:30:00Z', ends_at: '2026-10-27T15:00:00Z' };
  const review = { title: 'Review', starts_at: '2026-10-28', ends_at: '2026-10-28' };
  const first = (await answer(a, 'set_upcoming_meetings', { events: [standup, review] })).events;
  await answer(b, 'set_upcoming_meetings', { events: [standup] });
  const again = (await answer(a, 'set_upcoming_meetings', { events: [standup, review] })).events;
  assert.deepEqual(again, first);

  sql(dir, `UPDATE upcoming_meetings SET auto_record = 1 WHERE supplied_by = 'A' AND title = 'Standup'`);
  const renamed = (await answer(a, 'set_upcoming_meetings', { events: [{ ...standup, title: ' STANDUP ' }] })).events;
  assert.deepEqual(renamed.map((e) => [e.id, e.title, e.auto_record]), [[first[0].id, 'STANDUP', true]]);

  const tooMany = await call(a, 'set_upcoming_meetings', { events: Array(501).fill(standup) });
  assert.deepEqual(tooMany, { error: true, text: 'events can have at most 500 items.' });
  const backwards = await call(a, 'set_upcoming_meetings', {
    events: [{ title: 'Oops', starts_at: '2026-10-27T14:30:00.000Z', ends_at: '2026-10-27T14:29:59.999Z' }],
  });
  assert.deepEqual(backwards, { error: true, text: 'An event cannot end before it starts.' });

  assert.deepEqual((await answer(a, 'set_upcoming_meetings', { events: [] })).events, []);
  assert.equal(sql(dir, 'SELECT supplied_by, title FROM upcoming_meetings'), 'B|Standup');
});
