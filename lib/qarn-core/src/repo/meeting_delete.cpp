// Deleting a meeting with everything kept under its id, and the change
// fingerprints the database change poller compares between readings.
//
// Many per-meeting tables have no foreign key to `meetings`, because synced
// rows may arrive before their meeting; deleting the `meetings` row alone would
// leave them behind, so they are removed here by name. The tables that do
// cascade (tracks, words, turns, due rows, marks, imports, briefs, track
// blobs) and the full-text rows (trigger `meetings_fts_ad`) follow the
// meeting row by themselves; the full-text rows of its turns go here first,
// found through the turns rather than by a scan. Rows that only mention the
// meeting stay: voice samples, identity changes, dictations and the sync blob
// queue.
#include <fmt/core.h>

#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/repo/transcript.hpp"

namespace qarn_core::repo {
namespace {

// Actions and runs are found through the meeting's jobs, so they go first.
constexpr const char* kDeleteThroughJobs[] = {
    "DELETE FROM agent_actions WHERE run_id IN "
    "(SELECT id FROM agent_runs WHERE job_id IN (SELECT id FROM handoff_jobs WHERE meeting_id = ?1))",
    "DELETE FROM agent_runs WHERE job_id IN (SELECT id FROM handoff_jobs WHERE meeting_id = ?1)",
};

// Tables keyed by `meeting_id` without a cascading key. `agent_actions` is
// here too for the actions filed against the meeting by runs of other jobs.
constexpr const char* kPerMeetingTables[] = {
    "questions",  "meeting_speakers", "speaker_spans", "meeting_voice_holds", "handoff_jobs",
    "agent_actions", "follow_ups", "person_facts", "speaker_evidence", "dictation_marks",
};

// Each result row: meeting id, kind (0 jobs, 1 runs, 2 actions, 3 follow-ups),
// count, sum of the low 32 bits of a time column, sum of a detail weight. The
// detail sums notice changes that leave the time column alone (a job moving
// from waiting to ready, a run still running).
constexpr const char* kDependentMarksSql =
    "SELECT meeting_id, 0, count(*), sum(ifnull(updated_at, 0) & 4294967295), "
    "sum(CASE state WHEN 'waiting' THEN 1 WHEN 'ready' THEN 2 WHEN 'claimed' THEN 4 WHEN 'done' THEN 8 "
    "WHEN 'failed' THEN 16 WHEN 'cancelled' THEN 32 ELSE 64 END) "
    "FROM handoff_jobs WHERE meeting_id IS NOT NULL GROUP BY meeting_id "
    "UNION ALL "
    "SELECT j.meeting_id, 1, count(*), sum(ifnull(r.ended_at, 0) & 4294967295), sum(r.status IS 'running') "
    "FROM agent_runs r JOIN handoff_jobs j ON j.id = r.job_id WHERE j.meeting_id IS NOT NULL "
    "GROUP BY j.meeting_id "
    "UNION ALL "
    "SELECT meeting_id, 2, count(*), sum(ifnull(created_at, 0) & 4294967295), "
    "sum(length(kind) + ifnull(length(description), 0) + ifnull(length(ref), 0)) "
    "FROM agent_actions WHERE meeting_id IS NOT NULL GROUP BY meeting_id "
    "UNION ALL "
    "SELECT meeting_id, 3, count(*), sum(ifnull(updated_at, 0) & 4294967295), "
    "sum(CASE state WHEN 'open' THEN 1 WHEN 'done' THEN 2 WHEN 'dropped' THEN 4 ELSE 8 END) "
    "FROM follow_ups WHERE meeting_id IS NOT NULL GROUP BY meeting_id";

}  // namespace

Result<bool> MeetingRepo::delete_(std::string_view id) const {
  return db_.with_tx([&](Conn& conn) { return delete_in(conn, id); });
}

Result<bool> MeetingRepo::delete_in(Conn& conn, std::string_view id) {
  QARN_CHECK(TranscriptRepo::remove_search_rows_in(conn, id));
  QARN_CHECK(conn.execute("DELETE FROM cluster_embeddings WHERE meeting_id = ?1", {id}));
  for (const char* sql : kDeleteThroughJobs) QARN_CHECK(conn.execute(sql, {id}));
  for (const char* table : kPerMeetingTables)
    QARN_CHECK(conn.execute(fmt::format("DELETE FROM {} WHERE meeting_id = ?1", table), {id}));
  // The rows above go even when the meeting row is already gone, so a
  // repeated delete still clears what arrived under its id since.
  auto removed = QARN_TRY(conn.execute("DELETE FROM meetings WHERE id = ?1", {id}));
  return removed > 0;
}

Result<std::vector<std::pair<std::string, std::int64_t>>> MeetingRepo::stamps() const {
  return db_.with_conn([](Conn& conn) {
    return conn.query_all("SELECT id, COALESCE(updated_at, 0) FROM meetings", {}, [](const Row& row) {
      return std::pair<std::string, std::int64_t>(row.text(0), row.int64(1));
    });
  });
}

Result<std::map<std::string, DependentMark>> MeetingRepo::dependent_marks() const {
  return db_.with_conn([](Conn& conn) -> Result<std::map<std::string, DependentMark>> {
    std::map<std::string, DependentMark> marks;
    QARN_CHECK(conn.each(kDependentMarksSql, {}, [&](const Row& row) {
      auto kind = static_cast<std::size_t>(row.int64(1));
      marks[row.text(0)][kind] = {row.int64(2), row.int64(3), row.int64(4)};
    }));
    return marks;
  });
}

}  // namespace qarn_core::repo
