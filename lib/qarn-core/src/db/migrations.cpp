// The 21 schema migrations of the library database and their runner.
//
// Migrations 1 to 6, 8 and 9 run exactly once and rely on the version check;
// 7 and 10 to 19 use IF NOT EXISTS throughout so running one again on a
// database that already has its objects changes nothing; 20 and 22 rebuild
// the full-text indexes whole; 21 cleans the stored text of controls.
//
// The change-recording triggers (migrations 4, 15 and 16) are generated from
// the table below rather than written out 90 times; every table and entity
// name in them is a constant of this file.
#include "qarn_core/db/migrations.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "db/search_functions.hpp"
#include "qarn_core/repo/transcript.hpp"
#include "qarn_core/text/stored_text.hpp"
#include "qarn_log/log.hpp"

namespace qarn_core::migrations {
namespace {

constexpr std::string_view kLogTarget = "qarn_core::db";

// SQLite's current time in whole milliseconds. SQLite 3.40 lacks
// unixepoch('subsec'); julianday('now') carries the same millisecond clock,
// and rounding avoids losing a millisecond to the floating-point product.
constexpr const char* kNowMs = "CAST(ROUND((julianday('now') - 2440587.5) * 86400000.0) AS INTEGER)";

constexpr const char* kSyncGuard =
    "EXISTS (SELECT 1 FROM sync_state WHERE key = 'enabled') "
    "AND NOT EXISTS (SELECT 1 FROM sync_state WHERE key = 'applying')";

// How a table's writes are recorded in sync_dirty.
enum class Recording {
  OwnId,     // migration 4, keyed by the row's own id: updates record the new key only
  Group,     // migration 4, keyed by a group column: updates record new then old
  Member15,  // migration 15: new then old on update, NULL keys skipped
  Member16,  // migration 16: new then old on update, recorded unconditionally
};

struct TrackedTable {
  const char* table;
  const char* entity;
  const char* key;
  Recording recording;
};

constexpr TrackedTable kMigration4Tracked[] = {
    {"meetings", "meeting", "id", Recording::OwnId},
    {"turns", "transcript", "meeting_id", Recording::Group},
    {"words", "transcript", "meeting_id", Recording::Group},
    {"meeting_speakers", "meeting_speakers", "meeting_id", Recording::Group},
    {"people", "person", "id", Recording::OwnId},
    {"person_facts", "person_fact", "id", Recording::OwnId},
    {"follow_ups", "follow_up", "id", Recording::OwnId},
    {"collections", "collection", "id", Recording::OwnId},
    {"handoff_jobs", "handoff_job", "id", Recording::OwnId},
    {"agent_runs", "agent_run", "id", Recording::OwnId},
    {"agent_actions", "agent_action", "id", Recording::OwnId},
    {"upcoming_meetings", "upcoming_meetings", "supplied_by", Recording::Group},
    {"identity_changes", "identity_change", "id", Recording::OwnId},
    {"speaker_evidence", "speaker_evidence", "id", Recording::OwnId},
};

constexpr TrackedTable kMigration15Tracked[] = {
    {"meeting_briefs", "meeting_brief", "meeting_id", Recording::Member15},
    {"questions", "question", "id", Recording::Member15},
    {"meeting_imports", "meeting_import", "meeting_id", Recording::Member15},
    {"import_sources", "meeting_import", "meeting_id", Recording::Member15},
    {"imported_turns", "meeting_import", "meeting_id", Recording::Member15},
    {"imported_speaker_labels", "meeting_import", "meeting_id", Recording::Member15},
    {"follow_up_owner_names", "follow_up_owner_name", "follow_up_id", Recording::Member15},
    {"dictations", "dictation", "id", Recording::Member15},
    {"dictation_marks", "dictation_marks", "meeting_id", Recording::Member15},
    {"meeting_marks", "meeting_mark", "id", Recording::Member15},
    {"voice_samples", "voice_sample", "id", Recording::Member15},
    {"cluster_embeddings", "meeting_voice", "meeting_id", Recording::Member15},
    {"speaker_spans", "meeting_voice", "meeting_id", Recording::Member15},
    {"meeting_voice_holds", "meeting_voice", "meeting_id", Recording::Member15},
    {"device_free_settings", "device_free_settings", "id", Recording::Member15},
};

constexpr TrackedTable kMigration16Tracked[] = {
    {"track_blobs", "tracks", "meeting_id", Recording::Member16},
};

// Written as an upsert rather than INSERT OR REPLACE: SQLite lets the writing
// statement's own conflict clause (OR IGNORE, OR ABORT, ...) override a
// trigger's, while an upsert moves changed_at whatever the outer clause is.
constexpr const char* kDirtyInsert = "  INSERT INTO sync_dirty (entity, entity_id, changed_at) ";
constexpr const char* kDirtyUpsert = " ON CONFLICT(entity, entity_id) DO UPDATE SET changed_at = excluded.changed_at;\n";

std::string record_dirty(const char* entity, const std::string& key_expr, bool skip_null) {
  if (skip_null)
    return fmt::format("{}SELECT '{}', {}, {} WHERE {} IS NOT NULL{}", kDirtyInsert, entity, key_expr, kNowMs,
                       key_expr, kDirtyUpsert);
  return fmt::format("{}VALUES ('{}', {}, {}){}", kDirtyInsert, entity, key_expr, kNowMs, kDirtyUpsert);
}

std::string change_triggers(const TrackedTable& t) {
  const bool later = t.recording == Recording::Member15 || t.recording == Recording::Member16;
  const bool skip_null = t.recording == Recording::Member15;
  const char* create = later ? "CREATE TRIGGER IF NOT EXISTS" : "CREATE TRIGGER";
  const std::string new_key = fmt::format("new.{}", t.key);
  const std::string old_key = fmt::format("old.{}", t.key);

  std::string update_body = record_dirty(t.entity, new_key, skip_null);
  if (t.recording != Recording::OwnId) update_body += record_dirty(t.entity, old_key, skip_null);

  std::string sql;
  sql += fmt::format("{} sync_{}_ai AFTER INSERT ON {} WHEN {}\nBEGIN\n{}END;\n", create, t.table, t.table,
                     kSyncGuard, record_dirty(t.entity, new_key, skip_null));
  sql += fmt::format("{} sync_{}_au AFTER UPDATE ON {} WHEN {}\nBEGIN\n{}END;\n", create, t.table, t.table,
                     kSyncGuard, update_body);
  sql += fmt::format("{} sync_{}_ad AFTER DELETE ON {} WHEN {}\nBEGIN\n{}END;\n", create, t.table, t.table,
                     kSyncGuard, record_dirty(t.entity, old_key, skip_null));
  return sql;
}

// An identity change concerns every meeting that has a speaker of that
// identity; the identity itself is not an entity of its own.
std::string identity_triggers() {
  auto body = [](const char* row) {
    return fmt::format(
        "{}SELECT DISTINCT 'meeting_speakers', meeting_id, {} FROM meeting_speakers WHERE identity_id = {}.id{}",
        kDirtyInsert, kNowMs, row, kDirtyUpsert);
  };
  std::string sql;
  sql += fmt::format("CREATE TRIGGER sync_identities_ai AFTER INSERT ON identities WHEN {}\nBEGIN\n{}END;\n",
                     kSyncGuard, body("new"));
  sql += fmt::format("CREATE TRIGGER sync_identities_au AFTER UPDATE ON identities WHEN {}\nBEGIN\n{}END;\n",
                     kSyncGuard, body("new"));
  sql += fmt::format("CREATE TRIGGER sync_identities_ad AFTER DELETE ON identities WHEN {}\nBEGIN\n{}END;\n",
                     kSyncGuard, body("old"));
  return sql;
}

template <std::size_t N>
std::string triggers_for(const TrackedTable (&tables)[N]) {
  std::string sql;
  for (const auto& t : tables) sql += change_triggers(t);
  return sql;
}

const char* const kMigration1 = R"sql(
CREATE TABLE collections (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  color_idx INTEGER NOT NULL DEFAULT 0,
  parent_id TEXT REFERENCES collections(id),
  created_at INTEGER NOT NULL
);
INSERT INTO collections (id, name, color_idx, parent_id, created_at) VALUES
  ('col_work', 'Work', 0, NULL, 0),
  ('col_personal', 'Personal', 1, NULL, 0);

CREATE TABLE meetings (
  id TEXT PRIMARY KEY,
  title TEXT,
  started_at INTEGER NOT NULL,
  ended_at INTEGER,
  duration_ms INTEGER,
  source TEXT NOT NULL,
  origin_device TEXT NOT NULL,
  collection_id TEXT REFERENCES collections(id),
  status TEXT NOT NULL CHECK (status IN ('recording', 'processing', 'ready', 'failed')),
  engine TEXT,
  error TEXT,
  created_at INTEGER,
  updated_at INTEGER
);
CREATE INDEX meetings_started_at ON meetings (started_at);
CREATE INDEX meetings_collection ON meetings (collection_id);

CREATE TABLE tracks (
  id TEXT PRIMARY KEY,
  meeting_id TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
  kind TEXT NOT NULL CHECK (kind IN ('mic', 'system', 'mixed')),
  file TEXT NOT NULL,
  sample_rate INTEGER,
  duration_ms INTEGER,
  UNIQUE (meeting_id, kind)
);
CREATE INDEX tracks_meeting ON tracks (meeting_id);

CREATE TABLE words (
  meeting_id TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
  track_kind TEXT NOT NULL CHECK (track_kind IN ('mic', 'system', 'mixed')),
  idx INTEGER NOT NULL,
  start_ms INTEGER NOT NULL,
  end_ms INTEGER NOT NULL,
  text TEXT NOT NULL,
  conf REAL,
  speaker_key TEXT,
  PRIMARY KEY (meeting_id, track_kind, idx)
);

CREATE TABLE turns (
  id TEXT PRIMARY KEY,
  meeting_id TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
  track_kind TEXT NOT NULL CHECK (track_kind IN ('mic', 'system', 'mixed')),
  speaker_key TEXT,
  start_ms INTEGER NOT NULL,
  end_ms INTEGER NOT NULL,
  text TEXT NOT NULL
);
CREATE INDEX turns_meeting ON turns (meeting_id, start_ms);

CREATE VIRTUAL TABLE transcript_fts USING fts5(meeting_id UNINDEXED, turn_id UNINDEXED, text);

CREATE TRIGGER meetings_fts_ad AFTER DELETE ON meetings
BEGIN
  DELETE FROM transcript_fts WHERE meeting_id = old.id;
END;
)sql";

const char* const kMigration2 = R"sql(
CREATE TABLE people (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  role TEXT,
  org TEXT,
  color_idx INTEGER NOT NULL,
  is_owner INTEGER NOT NULL DEFAULT 0,
  keep_voice INTEGER NOT NULL DEFAULT 1,
  consent_note TEXT,
  created_at INTEGER,
  updated_at INTEGER
);

CREATE TABLE identities (
  id TEXT PRIMARY KEY,
  label TEXT UNIQUE,
  person_id TEXT,
  created_at INTEGER
);
CREATE INDEX identities_person ON identities (person_id);

CREATE TABLE voice_samples (
  id TEXT PRIMARY KEY,
  owner_kind TEXT CHECK (owner_kind IN ('person', 'identity')),
  owner_id TEXT,
  channel TEXT,
  source TEXT CHECK (source IN ('confirmed', 'auto')),
  weight REAL,
  speech_ms INTEGER,
  meeting_id TEXT,
  cluster_key TEXT NOT NULL,
  space TEXT,
  nonce BLOB,
  ciphertext BLOB,
  created_at INTEGER,
  last_heard_at INTEGER
);
CREATE INDEX voice_samples_owner ON voice_samples (owner_kind, owner_id);
CREATE INDEX voice_samples_meeting_cluster ON voice_samples (meeting_id, cluster_key);

CREATE TABLE meeting_speakers (
  meeting_id TEXT NOT NULL,
  speaker_key TEXT NOT NULL,
  track_kind TEXT,
  person_id TEXT,
  identity_id TEXT,
  state TEXT CHECK (state IN ('owner', 'auto', 'suggested', 'confirmed', 'unknown', 'rejected', 'short')),
  score REAL,
  margin REAL,
  speech_ms INTEGER,
  voice_hold INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (meeting_id, speaker_key)
);

CREATE TABLE meeting_voice_holds (
  meeting_id TEXT NOT NULL,
  track_kind TEXT NOT NULL,
  created_at INTEGER,
  PRIMARY KEY (meeting_id, track_kind)
);

CREATE TABLE cluster_embeddings (
  meeting_id TEXT NOT NULL,
  speaker_key TEXT NOT NULL,
  channel TEXT,
  speech_ms INTEGER,
  space TEXT,
  nonce BLOB,
  ciphertext BLOB,
  created_at INTEGER,
  PRIMARY KEY (meeting_id, speaker_key)
);

CREATE TABLE speaker_spans (
  meeting_id TEXT NOT NULL,
  speaker_key TEXT NOT NULL,
  spans TEXT NOT NULL,
  PRIMARY KEY (meeting_id, speaker_key)
);

CREATE TABLE questions (
  id TEXT PRIMARY KEY,
  meeting_id TEXT,
  speaker_key TEXT,
  guess_person_id TEXT,
  rank REAL,
  state TEXT CHECK (state IN ('open', 'answered', 'skipped')),
  created_at INTEGER
);

CREATE TABLE identity_changes (
  id TEXT PRIMARY KEY,
  identity_or_person TEXT,
  from_label TEXT,
  to_person_id TEXT,
  meeting_ids TEXT,
  created_at INTEGER,
  notified_at INTEGER
);
)sql";

const char* const kMigration3 = R"sql(
ALTER TABLE meetings ADD COLUMN summary_md TEXT;
ALTER TABLE meetings ADD COLUMN format_label TEXT;
ALTER TABLE meetings ADD COLUMN summary_agent TEXT;
ALTER TABLE meetings ADD COLUMN topics TEXT;

ALTER TABLE collections ADD COLUMN agent_name TEXT;
UPDATE collections SET agent_name = 'Pellam' WHERE id = 'col_work';
UPDATE collections SET agent_name = 'Tovik' WHERE id = 'col_personal';

ALTER TABLE people ADD COLUMN updated_by TEXT;

CREATE TABLE follow_ups (
  id TEXT PRIMARY KEY,
  meeting_id TEXT,
  text TEXT NOT NULL,
  owner_person_id TEXT,
  due_at INTEGER,
  source_ms INTEGER,
  state TEXT NOT NULL DEFAULT 'open' CHECK (state IN ('open', 'done', 'dropped')),
  external_ref TEXT,
  created_by TEXT,
  created_at INTEGER,
  updated_at INTEGER
);
CREATE INDEX follow_ups_meeting ON follow_ups (meeting_id);
CREATE INDEX follow_ups_state ON follow_ups (state);
CREATE INDEX follow_ups_due ON follow_ups (state, due_at);
CREATE INDEX follow_ups_owner ON follow_ups (owner_person_id);

CREATE TABLE handoff_jobs (
  id TEXT PRIMARY KEY,
  meeting_id TEXT,
  kind TEXT NOT NULL CHECK (kind IN ('handoff', 'correction')),
  agent_name TEXT,
  executor TEXT NOT NULL CHECK (executor IN ('laptop', 'brumvel', 'tovik-core')),
  state TEXT NOT NULL DEFAULT 'waiting'
    CHECK (state IN ('waiting', 'ready', 'claimed', 'done', 'failed', 'cancelled')),
  ready_at INTEGER,
  payload TEXT,
  created_at INTEGER,
  updated_at INTEGER,
  completed_by TEXT,
  lease_holder TEXT,
  lease_until INTEGER,
  dedup_key TEXT
);
CREATE UNIQUE INDEX handoff_jobs_dedup ON handoff_jobs (dedup_key) WHERE dedup_key IS NOT NULL;
CREATE INDEX handoff_jobs_meeting ON handoff_jobs (meeting_id);
CREATE INDEX handoff_jobs_pending ON handoff_jobs (executor, state, ready_at);

CREATE TABLE agent_runs (
  id TEXT PRIMARY KEY,
  job_id TEXT,
  device TEXT,
  agent_name TEXT,
  engine TEXT,
  started_at INTEGER,
  ended_at INTEGER,
  status TEXT,
  exit_code INTEGER,
  session_id TEXT,
  cost_usd REAL,
  log_tail TEXT
);
CREATE INDEX agent_runs_job ON agent_runs (job_id);

CREATE TABLE agent_actions (
  id TEXT PRIMARY KEY,
  meeting_id TEXT,
  run_id TEXT,
  kind TEXT NOT NULL CHECK (kind IN ('todo', 'calendar_hold', 'brain_note', 'link', 'message', 'other')),
  description TEXT,
  ref TEXT,
  created_at INTEGER,
  created_by TEXT
);
CREATE INDEX agent_actions_meeting ON agent_actions (meeting_id);
CREATE INDEX agent_actions_run ON agent_actions (run_id);

CREATE TABLE upcoming_meetings (
  id TEXT PRIMARY KEY,
  external_id TEXT NOT NULL,
  title TEXT,
  starts_at INTEGER NOT NULL,
  ends_at INTEGER,
  source_app TEXT,
  attendees TEXT,
  auto_record INTEGER NOT NULL DEFAULT 0,
  supplied_by TEXT NOT NULL,
  updated_at INTEGER,
  UNIQUE (supplied_by, external_id)
);
CREATE INDEX upcoming_meetings_starts ON upcoming_meetings (starts_at);

CREATE TABLE person_facts (
  id TEXT PRIMARY KEY,
  person_id TEXT NOT NULL,
  text TEXT NOT NULL,
  meeting_id TEXT,
  source_ms INTEGER,
  state TEXT NOT NULL DEFAULT 'high' CHECK (state IN ('confirmed', 'high', 'retracted')),
  created_by TEXT,
  created_at INTEGER,
  retracted_by TEXT
);
CREATE INDEX person_facts_person ON person_facts (person_id);
CREATE INDEX person_facts_meeting ON person_facts (meeting_id);

CREATE TABLE speaker_evidence (
  id TEXT PRIMARY KEY,
  meeting_id TEXT NOT NULL,
  speaker_key TEXT NOT NULL,
  person_name TEXT,
  quote TEXT,
  source_ms INTEGER,
  created_by TEXT,
  created_at INTEGER
);
CREATE INDEX speaker_evidence_meeting ON speaker_evidence (meeting_id);
)sql";

const char* const kMigration4Tables = R"sql(
CREATE TABLE sync_state (
  key TEXT PRIMARY KEY,
  value TEXT
);

CREATE TABLE sync_dirty (
  entity TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  changed_at INTEGER NOT NULL,
  PRIMARY KEY (entity, entity_id)
);

CREATE TABLE sync_outbox (
  op_id TEXT PRIMARY KEY,
  created_at INTEGER NOT NULL,
  sent INTEGER NOT NULL DEFAULT 0,
  entity TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  hlc TEXT NOT NULL,
  body TEXT NOT NULL
);
CREATE INDEX sync_outbox_unsent ON sync_outbox (sent, hlc);

CREATE TABLE entity_versions (
  entity TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  hlc TEXT NOT NULL,
  PRIMARY KEY (entity, entity_id)
);

CREATE TABLE sync_parked (
  op_id TEXT PRIMARY KEY,
  hlc TEXT NOT NULL,
  op TEXT NOT NULL,
  reason TEXT,
  parked_at INTEGER NOT NULL
);

CREATE TABLE sync_fragments (
  of_op TEXT NOT NULL,
  idx INTEGER NOT NULL,
  total INTEGER NOT NULL,
  data BLOB NOT NULL,
  received_at INTEGER NOT NULL,
  PRIMARY KEY (of_op, idx)
);
)sql";

const char* const kMigration5 = R"sql(
ALTER TABLE handoff_jobs ADD COLUMN claim_token TEXT;
)sql";

// Seeded collections still exactly as seeded get the seed baseline version
// and lose any unsent local record of themselves; an edited row keeps its own.
const char* const kMigration6 = R"sql(
CREATE TEMP TABLE seed_untouched AS
  SELECT id FROM collections
  WHERE (id = 'col_work' AND name = 'Work' AND color_idx = 0 AND parent_id IS NULL
         AND created_at = 0 AND agent_name IS 'Pellam')
     OR (id = 'col_personal' AND name = 'Personal' AND color_idx = 1 AND parent_id IS NULL
         AND created_at = 0 AND agent_name IS 'Tovik');
INSERT OR REPLACE INTO entity_versions (entity, entity_id, hlc)
  SELECT 'collection', id, '0000000000000000-00000000-seed' FROM seed_untouched;
DELETE FROM sync_outbox
  WHERE sent = 0 AND entity = 'collection' AND entity_id IN (SELECT id FROM seed_untouched);
DELETE FROM sync_dirty
  WHERE entity = 'collection' AND entity_id IN (SELECT id FROM seed_untouched);
DROP TABLE seed_untouched;

CREATE TRIGGER sync_seed_edited AFTER UPDATE ON collections
WHEN old.id IN ('col_work', 'col_personal')
BEGIN
  DELETE FROM entity_versions
  WHERE entity = 'collection' AND entity_id = old.id AND hlc = '0000000000000000-00000000-seed';
END;
)sql";

const char* const kMigration7 = R"sql(
CREATE TABLE IF NOT EXISTS handoff_due (
  meeting_id TEXT PRIMARY KEY REFERENCES meetings(id) ON DELETE CASCADE,
  finished_at INTEGER NOT NULL
);
)sql";

const char* const kMigration8 = R"sql(
ALTER TABLE entity_versions ADD COLUMN deleted INTEGER NOT NULL DEFAULT 0;
)sql";

const char* const kMigration9 = R"sql(
ALTER TABLE follow_ups ADD COLUMN notes TEXT;
ALTER TABLE follow_ups ADD COLUMN due_all_day INTEGER NOT NULL DEFAULT 0;
ALTER TABLE follow_ups ADD COLUMN priority INTEGER NOT NULL DEFAULT 4;
ALTER TABLE follow_ups ADD COLUMN for_person_id TEXT;
ALTER TABLE follow_ups ADD COLUMN collection_id TEXT;
ALTER TABLE follow_ups ADD COLUMN labels TEXT;
ALTER TABLE follow_ups ADD COLUMN recurrence TEXT;
ALTER TABLE follow_ups ADD COLUMN repeat_day INTEGER;
ALTER TABLE follow_ups ADD COLUMN completed_at INTEGER;
ALTER TABLE follow_ups ADD COLUMN sort_order REAL;
CREATE INDEX follow_ups_for_person ON follow_ups (for_person_id);
CREATE INDEX follow_ups_completed ON follow_ups (completed_at);

ALTER TABLE meetings ADD COLUMN tags TEXT;
ALTER TABLE meetings ADD COLUMN starred INTEGER NOT NULL DEFAULT 0;
CREATE INDEX meetings_starred ON meetings (starred) WHERE starred <> 0;
)sql";

const char* const kMigration10 = R"sql(
CREATE TABLE IF NOT EXISTS dictations (
  id TEXT PRIMARY KEY,
  created_at INTEGER NOT NULL,
  text TEXT NOT NULL,
  app TEXT,
  output TEXT NOT NULL,
  audio_ms INTEGER NOT NULL,
  latency_ms INTEGER NOT NULL,
  meeting_id TEXT
);
CREATE INDEX IF NOT EXISTS dictations_created_at ON dictations (created_at);

CREATE TABLE IF NOT EXISTS dictation_marks (
  id INTEGER PRIMARY KEY,
  meeting_id TEXT NOT NULL,
  start_ms INTEGER NOT NULL,
  end_ms INTEGER NOT NULL,
  skip INTEGER NOT NULL DEFAULT 1,
  dictation_id TEXT
);
CREATE INDEX IF NOT EXISTS dictation_marks_meeting ON dictation_marks (meeting_id);
)sql";

const char* const kMigration11 = R"sql(
CREATE TABLE IF NOT EXISTS meeting_marks (
  id TEXT PRIMARY KEY,
  meeting_id TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
  at_ms INTEGER NOT NULL CHECK (at_ms >= 0),
  kind TEXT NOT NULL CHECK (kind IN ('mark', 'note')),
  text TEXT,
  created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS meeting_marks_by_meeting ON meeting_marks (meeting_id, at_ms);
)sql";

const char* const kMigration12 = R"sql(
CREATE TABLE IF NOT EXISTS import_sources (
  content_hash TEXT PRIMARY KEY,
  source_path TEXT NOT NULL,
  kind TEXT NOT NULL,
  meeting_id TEXT REFERENCES meetings(id) ON DELETE CASCADE,
  imported_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS import_sources_path ON import_sources (source_path);
CREATE INDEX IF NOT EXISTS import_sources_meeting ON import_sources (meeting_id);

CREATE TABLE IF NOT EXISTS meeting_imports (
  meeting_id TEXT PRIMARY KEY REFERENCES meetings(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  receipt TEXT NOT NULL,
  attendees TEXT,
  timing TEXT NOT NULL CHECK (timing IN ('exact', 'estimated')),
  plan_key TEXT,
  imported_at INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS imported_turns (
  meeting_id TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
  idx INTEGER NOT NULL,
  speaker TEXT,
  start_ms INTEGER NOT NULL,
  end_ms INTEGER NOT NULL,
  text TEXT NOT NULL,
  PRIMARY KEY (meeting_id, idx)
);

CREATE TABLE IF NOT EXISTS imported_speaker_labels (
  meeting_id TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
  speaker_key TEXT NOT NULL,
  label TEXT NOT NULL,
  state TEXT NOT NULL CHECK (state IN ('from_transcript')),
  PRIMARY KEY (meeting_id, speaker_key)
);

CREATE TABLE IF NOT EXISTS follow_up_owner_names (
  follow_up_id TEXT PRIMARY KEY REFERENCES follow_ups(id) ON DELETE CASCADE,
  name TEXT NOT NULL
);
)sql";

const char* const kMigration13 = R"sql(
CREATE TABLE IF NOT EXISTS meeting_briefs (
  meeting_id TEXT PRIMARY KEY REFERENCES meetings(id) ON DELETE CASCADE,
  body TEXT,
  template TEXT NOT NULL DEFAULT 'automatic',
  model TEXT,
  agent_name TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
)sql";

// With sync on, seeded collections still at the seed baseline go out once at
// the version they have (changed_at 0); a row already listed stays as it is.
const char* const kMigration14 = R"sql(
CREATE TRIGGER IF NOT EXISTS sync_seed_blank_edited AFTER UPDATE ON collections
WHEN old.id IN ('col_work', 'col_personal')
BEGIN
  DELETE FROM entity_versions
  WHERE entity = 'collection' AND entity_id = old.id AND hlc = '0000000000000000-00000000-blank';
END;

INSERT OR IGNORE INTO sync_dirty (entity, entity_id, changed_at)
  SELECT 'collection', c.id, 0
  FROM collections c
  JOIN entity_versions v ON v.entity = 'collection' AND v.entity_id = c.id
  WHERE c.id IN ('col_work', 'col_personal')
    AND v.hlc = '0000000000000000-00000000-seed'
    AND EXISTS (SELECT 1 FROM sync_state WHERE key = 'enabled');
)sql";

const char* const kMigration15Tables = R"sql(
CREATE TABLE IF NOT EXISTS device_free_settings (
  id TEXT PRIMARY KEY CHECK (id = 'settings'),
  body TEXT NOT NULL,
  updated_at INTEGER NOT NULL
);
)sql";

const char* const kMigration16Tables = R"sql(
CREATE TABLE IF NOT EXISTS track_blobs (
  meeting_id TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
  file TEXT NOT NULL,
  kind TEXT CHECK (kind IS NULL OR kind IN ('mic', 'system', 'mixed')),
  sample_rate INTEGER,
  duration_ms INTEGER,
  blob_id TEXT NOT NULL,
  bytes INTEGER NOT NULL,
  sha256 TEXT NOT NULL,
  part_bytes INTEGER NOT NULL,
  parts INTEGER NOT NULL,
  PRIMARY KEY (meeting_id, file)
);
CREATE INDEX IF NOT EXISTS track_blobs_blob ON track_blobs (blob_id);

CREATE TABLE IF NOT EXISTS sync_blobs (
  blob_id TEXT NOT NULL,
  direction TEXT NOT NULL CHECK (direction IN ('up', 'down', 'delete')),
  meeting_id TEXT NOT NULL,
  file TEXT NOT NULL,
  kind TEXT,
  sample_rate INTEGER,
  duration_ms INTEGER,
  state TEXT NOT NULL DEFAULT 'queued' CHECK (state IN ('queued', 'active', 'done', 'failed')),
  parts INTEGER,
  part_bytes INTEGER,
  parts_done INTEGER NOT NULL DEFAULT 0,
  plain_bytes INTEGER,
  plain_sha256 TEXT,
  sealed_bytes INTEGER,
  sealed_sha256 TEXT,
  attempts INTEGER NOT NULL DEFAULT 0,
  next_try_ms INTEGER NOT NULL DEFAULT 0,
  last_error TEXT,
  created_ms INTEGER NOT NULL,
  updated_ms INTEGER NOT NULL,
  PRIMARY KEY (blob_id, direction)
);
CREATE INDEX IF NOT EXISTS sync_blobs_due ON sync_blobs (direction, state, next_try_ms);
CREATE INDEX IF NOT EXISTS sync_blobs_meeting ON sync_blobs (meeting_id);

CREATE TABLE IF NOT EXISTS sync_removed_meetings (
  id TEXT PRIMARY KEY,
  removed_ms INTEGER NOT NULL
);
)sql";

// A blob no row uses any more is queued for removal from the relay, even with
// sync off, so a meeting deleted while disconnected loses its blob later; a
// blob used again calls off a removal not started yet.
std::string blob_triggers() {
  return fmt::format(R"sql(
CREATE TRIGGER IF NOT EXISTS sync_track_blobs_delete_blob AFTER DELETE ON track_blobs
WHEN NOT EXISTS (SELECT 1 FROM sync_state WHERE key = 'applying')
 AND NOT EXISTS (SELECT 1 FROM track_blobs WHERE blob_id = old.blob_id)
BEGIN
  INSERT OR IGNORE INTO sync_blobs (blob_id, direction, meeting_id, file, state, created_ms, updated_ms)
  VALUES (old.blob_id, 'delete', old.meeting_id, old.file, 'queued', {0}, {0});
END;

CREATE TRIGGER IF NOT EXISTS sync_track_blobs_keep_blob AFTER INSERT ON track_blobs
BEGIN
  DELETE FROM sync_blobs
  WHERE blob_id = new.blob_id AND direction = 'delete' AND state IN ('queued', 'failed');
END;
)sql",
                     kNowMs);
}

const char* const kMigration17 = R"sql(
CREATE TABLE IF NOT EXISTS setting_requests (
  id TEXT PRIMARY KEY,
  created_at INTEGER NOT NULL,
  agent TEXT NOT NULL,
  key TEXT NOT NULL,
  target TEXT,
  value TEXT NOT NULL,
  old_value TEXT,
  class TEXT NOT NULL CHECK (class IN ('free', 'ask')),
  state TEXT NOT NULL
    CHECK (state IN ('queued', 'pending', 'approved', 'applied', 'declined', 'expired', 'failed')),
  expires_at INTEGER NOT NULL,
  decided_at INTEGER,
  note TEXT,
  action_id TEXT
);
CREATE INDEX IF NOT EXISTS setting_requests_state ON setting_requests (state, created_at);
CREATE INDEX IF NOT EXISTS setting_requests_agent ON setting_requests (agent, state);
)sql";

// The words of every meeting's title and summary, which the agents' meeting
// search narrows its reading with. Each meeting has a key of its own, never
// used again, as its row in the index: the meetings' text key leaves their
// rowid free to change on VACUUM. The text is indexed as the search reads it,
// every "**" taken out, so a word written with bold marks inside is one word
// here too; only letters and digits make words, as in the search. The
// meeting lists' order, newest first and larger id first among equal
// starts, gets an index of its own, so that meetings that started together
// need no sorting either.
std::string text_index_refresh(const char* ids) {
  return fmt::format(
      "  DELETE FROM meeting_text_fts WHERE rowid IN (SELECT key FROM meeting_text_keys WHERE meeting_id IN ({0}));\n"
      "  DELETE FROM meeting_text_keys WHERE meeting_id IN ({0});\n"
      "  INSERT INTO meeting_text_keys (meeting_id) VALUES (new.id);\n"
      "  INSERT INTO meeting_text_fts (rowid, title, summary)\n"
      "    SELECT key, replace(new.title, '**', ''), replace(new.summary_md, '**', '') FROM meeting_text_keys\n"
      "    WHERE meeting_id = new.id;\n",
      ids);
}

std::string migration18() {
  return fmt::format(R"sql(
CREATE TABLE IF NOT EXISTS meeting_text_keys (
  key INTEGER PRIMARY KEY AUTOINCREMENT,
  meeting_id TEXT NOT NULL UNIQUE
);
CREATE INDEX IF NOT EXISTS meetings_started_id ON meetings (started_at, id);
CREATE VIRTUAL TABLE IF NOT EXISTS meeting_text_fts USING fts5(title, summary, tokenize = "unicode61 categories 'L* N*'");
INSERT INTO meeting_text_keys (meeting_id)
  SELECT id FROM meetings WHERE id NOT IN (SELECT meeting_id FROM meeting_text_keys) ORDER BY started_at, id;
INSERT INTO meeting_text_fts (rowid, title, summary)
  SELECT k.key, replace(m.title, '**', ''), replace(m.summary_md, '**', '')
  FROM meeting_text_keys k JOIN meetings m ON m.id = k.meeting_id
  WHERE k.key NOT IN (SELECT rowid FROM meeting_text_fts);
CREATE TRIGGER IF NOT EXISTS meeting_text_ai AFTER INSERT ON meetings
BEGIN
{}END;
CREATE TRIGGER IF NOT EXISTS meeting_text_au AFTER UPDATE OF id, title, summary_md ON meetings
WHEN old.id IS NOT new.id OR old.title IS NOT new.title OR old.summary_md IS NOT new.summary_md
BEGIN
{}END;
CREATE TRIGGER IF NOT EXISTS meeting_text_ad AFTER DELETE ON meetings
BEGIN
  DELETE FROM meeting_text_fts WHERE rowid IN (SELECT key FROM meeting_text_keys WHERE meeting_id = old.id);
  DELETE FROM meeting_text_keys WHERE meeting_id = old.id;
END;
)sql",
                     text_index_refresh("new.id"), text_index_refresh("old.id, new.id"));
}

// Migration 19 made a second index of the turns for scripts written without
// spaces, under the tokenizer "unspaced_words"; migration 20 puts every
// script in one index and drops it, so 19 has nothing left to do.
std::string migration19() { return {}; }

// One index of the turns and one of titles and summaries, both analyzed by
// the library's own analyzer (db/search_tokenizer.cpp), which only a
// connection that registered it can read or write; a program older than
// this version refuses the library by its version before it reaches them.
// The turns' rows are keyed by the turn's rowid plus 2^40 (as the transcript
// repository writes them), the rows of turns kept aside from an import by
// theirs plus 2^41, kept in step by triggers: the import, the sync applier
// and the meeting's deletion write those turns.
std::string imported_row(const char* turn) {
  return fmt::format(
      "INSERT OR REPLACE INTO transcript_fts (rowid, meeting_id, turn_id, text) VALUES ({0}.rowid + {1}, "
      "{0}.meeting_id, NULL, replace(replace({0}.text, char(2), ''), char(3), ''));",
      turn, repo::kImportedSearchRowidBase);
}

std::string migration20_tables() {
  return fmt::format(R"sql(
DROP TABLE IF EXISTS transcript_unspaced_fts;
DROP TABLE IF EXISTS transcript_fts;
CREATE VIRTUAL TABLE transcript_fts
  USING fts5(meeting_id UNINDEXED, turn_id UNINDEXED, text, tokenize = '{0}');
DROP TABLE IF EXISTS meeting_text_fts;
CREATE VIRTUAL TABLE meeting_text_fts USING fts5(title, summary, tokenize = '{0}');
INSERT INTO meeting_text_fts (rowid, title, summary)
  SELECT k.key, replace(m.title, '**', ''), replace(m.summary_md, '**', '')
  FROM meeting_text_keys k JOIN meetings m ON m.id = k.meeting_id;
CREATE TRIGGER IF NOT EXISTS imported_turns_fts_ai AFTER INSERT ON imported_turns
BEGIN
  {1}
END;
CREATE TRIGGER IF NOT EXISTS imported_turns_fts_au AFTER UPDATE ON imported_turns
BEGIN
  DELETE FROM transcript_fts WHERE rowid = old.rowid + {2};
  {1}
END;
CREATE TRIGGER IF NOT EXISTS imported_turns_fts_ad AFTER DELETE ON imported_turns
BEGIN
  DELETE FROM transcript_fts WHERE rowid = old.rowid + {2};
END;
)sql",
                     db::kSearchTokenizer, imported_row("new"), repo::kImportedSearchRowidBase);
}

// Fills the index from the turns, or from the kept-aside ones (no turn
// ids), those of `range`.
std::string migration20_fill(std::string_view table, std::string_view range) {
  const bool turns = table == "turns";
  return fmt::format(
      "INSERT INTO transcript_fts (rowid, meeting_id, turn_id, text) "
      "SELECT rowid + {}, meeting_id, {}, replace(replace(text, char(2), ''), char(3), '') FROM {}{}",
      turns ? repo::kTurnSearchRowidBase : repo::kImportedSearchRowidBase, turns ? "id" : "NULL", table, range);
}

std::string migration20() {
  return migration20_tables() + migration20_fill("turns", "") + ";\n" + migration20_fill("imported_turns", "") + ";\n";
}

// Migration 20's fill in batches of rowids, which takes seconds on a large
// library: between batches the start can say how far it is.
constexpr std::int64_t kFillBatch = 2000;

Result<void> rebuild_search_indexes(Conn& conn, const UpgradeProgress& progress) {
  QARN_CHECK(conn.exec_script(migration20_tables()));
  const std::int64_t all = QARN_TRY(conn.query_int64("SELECT (SELECT count(*) FROM turns) + "
                                                     "(SELECT count(*) FROM imported_turns)"));
  std::int64_t done = 0;
  if (progress) progress(done, all);
  for (const char* table : {"turns", "imported_turns"}) {
    const std::string fill = migration20_fill(table, " WHERE rowid > ?1 AND rowid <= ?2");
    std::int64_t after = std::numeric_limits<std::int64_t>::min();
    while (done < all) {
      // The table is a constant of this file.
      const std::int64_t last = QARN_TRY(conn.query_int64(
          fmt::format("SELECT coalesce(max(rowid), ?1) FROM "
                      "(SELECT rowid FROM {} WHERE rowid > ?1 ORDER BY rowid LIMIT ?2)",
                      table),
          {after, kFillBatch}));
      if (last == after) break;
      const std::int64_t filled = QARN_TRY(conn.execute(fill, {after, last}));
      done = std::min(all, done + filled);
      after = last;
      if (progress) progress(done, all);
    }
  }
  return {};
}

// Migration 21 cleans the text older builds stored before every door cleaned
// what it took in: controls out of every text column, a one-line column's
// line breaks as spaces (stored_text.hpp). It is code, not a script; a
// library made new has nothing to clean.
constexpr std::int64_t kCleanTextVersion = 21;

// The tables whose rows hold stored text: not SQLite's own, nor the search
// indexes and their shadow tables, which are rebuilt from the rows.
Result<std::vector<std::string>> text_tables(Conn& conn) {
  std::vector<std::string> indexes;
  QARN_CHECK(conn.each("SELECT name FROM sqlite_master WHERE type = 'table' AND sql LIKE 'CREATE VIRTUAL TABLE%'", {},
                       [&](const Row& row) { indexes.push_back(row.text(0)); }));
  std::vector<std::string> tables;
  QARN_CHECK(conn.each("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
                       {}, [&](const Row& row) {
                         const std::string name = row.text(0);
                         const bool index = std::ranges::any_of(
                             indexes, [&](const std::string& vt) { return name == vt || name.starts_with(vt + "_"); });
                         if (!index) tables.push_back(name);
                       }));
  return tables;
}

// A value worth a look: it holds a control or a line separator (GLOB's
// classes are characters, not bytes), or it is a list or an object whose
// texts may hold one escaped.
constexpr const char* kMayHoldControls =
    "(\"{0}\" GLOB '*[' || char(1) || '-' || char(31) || char(127) || '-' || char(159) || char(8232) || char(8233) "
    "|| ']*' OR (substr(\"{0}\", 1, 1) IN ('[', '{{') AND instr(\"{0}\", '\\u') > 0))";

Result<void> clean_stored_text(Conn& conn) {
  std::vector<std::string> transcripts;  // meetings whose turns changed, reindexed after
  for (const auto& table : QARN_TRY(text_tables(conn))) {
    std::vector<std::string> columns;
    // Table and column names come from the schema this build made.
    QARN_CHECK(conn.each(fmt::format("SELECT name FROM pragma_table_info('{}')", table), {},
                         [&](const Row& row) { columns.push_back(row.text(0)); }));
    for (const auto& column : columns) {
      std::vector<std::pair<std::int64_t, std::string>> changed;
      QARN_CHECK(conn.each(fmt::format("SELECT rowid, \"{}\" FROM \"{}\" WHERE typeof(\"{}\") = 'text' AND {}", column,
                                       table, column, fmt::format(kMayHoldControls, column)),
                           {}, [&](const Row& row) {
                             const std::string value = row.text(1);
                             auto clean = stored_text::cleaned(table, column, value);
                             if (clean != value) changed.emplace_back(row.int64(0), std::move(clean));
                           }));
      std::size_t kept = 0;
      for (const auto& [rowid, clean] : changed) {
        // A cleaned text may equal another row's where the two must differ
        // (an upcoming meeting's id from a calendar, once with a bell and
        // once without): that row keeps its text rather than the library
        // failing to open.
        const auto updated = QARN_TRY(conn.execute(
            fmt::format("UPDATE OR IGNORE \"{}\" SET \"{}\" = ?1 WHERE rowid = ?2", table, column), {clean, rowid}));
        if (updated == 0) {
          ++kept;
          continue;
        }
        if (table == "turns") {
          auto meeting = QARN_TRY(conn.query_opt_text("SELECT meeting_id FROM turns WHERE rowid = ?1", {rowid}));
          if (meeting) transcripts.push_back(std::move(*meeting));
        }
      }
      if (changed.size() > kept)
        qarn_log::info(kLogTarget, "cleaned {} stored text(s) of {}.{}", changed.size() - kept, table, column);
      if (kept > 0)
        qarn_log::warn(kLogTarget, "{} stored text(s) of {}.{} stay as they were: cleaned, each would equal another",
                       kept, table, column);
    }
  }
  std::ranges::sort(transcripts);
  const auto [end, last] = std::ranges::unique(transcripts);
  transcripts.erase(end, last);
  for (const auto& meeting : transcripts) QARN_CHECK(repo::TranscriptRepo::reindex_in(conn, meeting));
  return {};
}

// The analyzer now parts words at "@" in all text, as it did in plain ASCII
// alone: an index written before holds an address in a word with accents or
// full stops ("anna@corp.com") whole, where a query now asks for its parts,
// so it is analyzed anew, as migration 20 did.
std::string migration22() { return {}; }

// The runs of index keys known to be a meeting's own (repo/search_key_ranges),
// by which a search tells a hit's meeting without reading the hit's row. A
// table left by a newer build in a file set back to an older version is
// kept and filled afresh.
constexpr const char* kSearchKeyTable = R"sql(
CREATE TABLE IF NOT EXISTS search_key_ranges (
  first_key INTEGER PRIMARY KEY,
  last_key INTEGER NOT NULL,
  meeting_id TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS search_key_ranges_meeting ON search_key_ranges (meeting_id);
CREATE TRIGGER IF NOT EXISTS meetings_search_keys_ad AFTER DELETE ON meetings
BEGIN
  DELETE FROM search_key_ranges WHERE meeting_id = old.id;
END;
)sql";

// Filled from the rows that sit under their own turn's key and name that
// turn and its meeting, each run keys that follow each other; any other row
// is left out of every run and read when hit. Reads every row of the index
// once.
std::string migration23() {
  return fmt::format(R"sql({0}
DELETE FROM search_key_ranges;
INSERT INTO search_key_ranges (first_key, last_key, meeting_id)
  SELECT min(key), max(key), meeting_id FROM (
    SELECT f.rowid AS key, t.meeting_id,
           t.rowid - row_number() OVER (PARTITION BY t.meeting_id ORDER BY t.rowid) AS run
    FROM turns t CROSS JOIN transcript_fts f ON f.rowid = t.rowid + {1}
    WHERE f.meeting_id = t.meeting_id AND f.turn_id IS t.id)
  GROUP BY meeting_id, run;
)sql",
                     kSearchKeyTable, repo::kTurnSearchRowidBase);
}

bool rebuilds_search_indexes(std::int64_t version) { return version == 20 || version == 22; }

const char* const kBlankSeed = R"sql(
UPDATE collections SET agent_name = NULL WHERE id IN ('col_work', 'col_personal');
INSERT OR REPLACE INTO entity_versions (entity, entity_id, hlc, deleted)
  SELECT 'collection', id, '0000000000000000-00000000-blank', 0
  FROM collections WHERE id IN ('col_work', 'col_personal');
)sql";

std::vector<std::string> build_scripts() {
  return {
      kMigration1,
      kMigration2,
      kMigration3,
      std::string(kMigration4Tables) + triggers_for(kMigration4Tracked) + identity_triggers(),
      kMigration5,
      kMigration6,
      kMigration7,
      kMigration8,
      kMigration9,
      kMigration10,
      kMigration11,
      kMigration12,
      kMigration13,
      kMigration14,
      std::string(kMigration15Tables) + triggers_for(kMigration15Tracked),
      std::string(kMigration16Tables) + triggers_for(kMigration16Tracked) + blob_triggers(),
      kMigration17,
      migration18(),
      migration19(),
      migration20(),
      // Migration 21 is clean_stored_text.
      "",
      migration22(),
      migration23(),
  };
}

Result<void> upgrade_in(Conn& conn, const UpgradeProgress& progress) {
  const std::int64_t version = QARN_TRY(known_version(conn));
  if (version < 0) return fail(Error::invalid(fmt::format("database schema version {} is negative", version)));
  // Some upgrades rebuild a whole index, which takes seconds on a large
  // library: the log says what the start is waiting for.
  const bool upgrading = version > 0 && version < kCurrentVersion;
  const auto began = std::chrono::steady_clock::now();
  if (upgrading) qarn_log::info(kLogTarget, "upgrading the library from version {} to {}", version, kCurrentVersion);
  const auto& all = scripts();
  // One rebuild gives the index the current analyzer writes, however many
  // of the migrations that ask for one are run.
  bool rebuilt = false;
  for (std::int64_t n = version + 1; n <= kCurrentVersion; ++n) {
    // The clean reindexes meetings through the transcript repository, which
    // keeps the runs of keys with the rows; migration 23 fills them anew.
    if (n == kCleanTextVersion) {
      QARN_CHECK(conn.exec_script(kSearchKeyTable));
      QARN_CHECK(clean_stored_text(conn));
    } else if (!rebuilds_search_indexes(n)) {
      QARN_CHECK(conn.exec_script(all[static_cast<std::size_t>(n - 1)]));
    } else if (!std::exchange(rebuilt, true)) {
      QARN_CHECK(rebuild_search_indexes(conn, progress));
    }
    // The version is a number of this build, never outside input.
    QARN_CHECK(conn.exec_script(fmt::format("PRAGMA user_version = {}", n)));
  }
  if (version == 0) QARN_CHECK(conn.exec_script(blank_seed()));
  if (upgrading)
    qarn_log::info(kLogTarget, "library upgraded to version {} in {} ms", kCurrentVersion,
                   std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began)
                       .count());
  return {};
}

}  // namespace

Result<std::int64_t> known_version(Conn& conn) {
  const std::int64_t version = QARN_TRY(conn.query_int64("PRAGMA user_version"));
  if (version > kCurrentVersion) return fail(Error::schema_too_new(version, kCurrentVersion));
  return version;
}

const std::vector<std::string>& scripts() {
  static const std::vector<std::string> all = build_scripts();
  return all;
}

const std::string& blank_seed() {
  static const std::string text = kBlankSeed;
  return text;
}

Result<void> run(Conn& conn, const UpgradeProgress& progress) {
  QARN_CHECK(conn.exec_script("BEGIN IMMEDIATE"));
  auto upgraded = upgrade_in(conn, progress);
  if (upgraded) upgraded = conn.exec_script("COMMIT");
  // The upgrade's own failure is the one to report, not the rollback's.
  if (!upgraded && conn.in_transaction()) (void)conn.exec_script("ROLLBACK");
  return upgraded;
}

}  // namespace qarn_core::migrations
