// A library from the version before every script was analyzed alike, with
// a long Japanese transcript: the first start rebuilds the indexes, which
// takes seconds, and the window says how far it is until the start is done;
// then the page works as on any start.
import { describe, expect, it } from 'vitest';
import { bodyText, see, sql, until, useWorld } from './road';

const world = useWorld('library_upgrade');

// Enough turns that indexing them takes seconds on a fast machine, time for
// the page to load and say so; a slow one only takes longer. Only the turns:
// the rebuild reads nothing else.
const TURNS = 450_000;
const UPGRADING = 'Upgrading the library for the new search.';

// The library as that version left it: version 19, its index of turns split
// by unicode61 (the rebuild reads the turns, not that index).
const BACK_TO_19 = `
DROP TABLE transcript_fts;
CREATE VIRTUAL TABLE transcript_fts USING fts5(meeting_id UNINDEXED, turn_id UNINDEXED, text);
INSERT INTO meetings (id, title, started_at, source, origin_device, status, created_at, updated_at)
  VALUES ('m_upgrade', '予算の会議', 1000, 'import', 'road', 'ready', 1, 1);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${TURNS})
INSERT INTO turns (id, meeting_id, track_kind, start_ms, end_ms, text)
  SELECT 't' || i, 'm_upgrade', 'mic', i, i, '予算の見直しを始めましょう。第' || i || '回です。' FROM n;
PRAGMA user_version = 19;
`;

describe('the first start after an upgrade of the library', () => {
  it('shows how far the upgrade is, and the page works once it is done', async () => {
    const w = world();
    await sql(w, BACK_TO_19);
    expect(await sql(w, 'PRAGMA user_version')).toBe('19');

    const driver = await w.open();
    await see(driver, UPGRADING, 60);
    // The reads the page made as it loaded met the start still going: no
    // refusal of theirs stands under the line.
    expect(await bodyText(driver)).not.toContain('still starting');
    await until('the upgrade line to go', async () => !(await bodyText(driver)).includes(UPGRADING), 120);
    // The page loaded again once the start was done: its reads were answered
    // by the services, not by the start that was still going.
    await see(driver, '予算の会議', 60);
    expect(await bodyText(driver)).not.toContain('still starting');
    expect(await sql(w, 'PRAGMA user_version')).toBe('23');
  }, 240_000);
});
