#include <gtest/gtest.h>

#include <fmt/core.h>

#include "qarn_core/repo/meetings.hpp"
#include "test_support.hpp"

namespace qarn_core::repo {
namespace {

using testing::TempDir;

// Every table that keeps rows under a meeting id, with or without a foreign
// key, and how many rows the fixture below puts there for one meeting.
const std::vector<std::pair<std::string, std::string>> kPerMeetingRows = {
    {"tracks", "meeting_id = ?1"},
    {"words", "meeting_id = ?1"},
    {"turns", "meeting_id = ?1"},
    {"transcript_fts", "meeting_id = ?1"},
    {"handoff_due", "meeting_id = ?1"},
    {"meeting_marks", "meeting_id = ?1"},
    {"import_sources", "meeting_id = ?1"},
    {"meeting_imports", "meeting_id = ?1"},
    {"imported_turns", "meeting_id = ?1"},
    {"imported_speaker_labels", "meeting_id = ?1"},
    {"meeting_briefs", "meeting_id = ?1"},
    {"track_blobs", "meeting_id = ?1"},
    {"cluster_embeddings", "meeting_id = ?1"},
    {"questions", "meeting_id = ?1"},
    {"meeting_speakers", "meeting_id = ?1"},
    {"speaker_spans", "meeting_id = ?1"},
    {"meeting_voice_holds", "meeting_id = ?1"},
    {"handoff_jobs", "meeting_id = ?1"},
    {"agent_runs", "job_id IN (SELECT id FROM handoff_jobs WHERE meeting_id = ?1) OR id = 'run-' || ?1"},
    {"agent_actions", "meeting_id = ?1 OR run_id = 'run-' || ?1"},
    {"follow_ups", "meeting_id = ?1"},
    {"follow_up_owner_names", "follow_up_id = 'fu-' || ?1"},
    {"person_facts", "meeting_id = ?1"},
    {"speaker_evidence", "meeting_id = ?1"},
    {"dictation_marks", "meeting_id = ?1"},
};

// Rows that only mention the meeting and outlive it (the blob queue may gain a
// removal of the meeting's blob besides).
const std::vector<std::string> kKeptTables = {"voice_samples", "identity_changes", "dictations", "sync_blobs"};

class MeetingDeleteTest : public ::testing::Test {
 protected:
  MeetingRepo repo() const { return MeetingRepo(db_); }
  void run(const std::string& sql, Params params = {}) {
    ASSERT_TRUE(db_.with_conn([&](Conn& conn) { return conn.execute(sql, params); })) << sql;
  }
  std::int64_t count(const std::string& sql, Params params = {}) const {
    return db_.with_conn([&](Conn& conn) { return conn.query_int64(sql, params); }).value();
  }
  std::int64_t rows_under(const std::string& table, const std::string& where, const std::string& id) const {
    return count(fmt::format("SELECT COUNT(*) FROM {} WHERE {}", table, where), {id});
  }

  // A meeting with a row in every per-meeting table, plus rows that merely
  // mention it. The job's run has an action filed without a meeting id, and
  // another job's run files an action against this meeting.
  std::string full_meeting() {
    auto id = db_.with_conn([](Conn& conn) { return testing::insert_meeting(conn); });
    const char* script = R"sql(
      INSERT INTO tracks (id, meeting_id, kind, file) VALUES ('tr-' || ?1, ?1, 'mic', 'mic.flac');
      INSERT INTO words (meeting_id, track_kind, idx, start_ms, end_ms, text) VALUES (?1, 'mic', 0, 0, 10, 'hi');
      INSERT INTO turns (id, meeting_id, track_kind, start_ms, end_ms, text) VALUES ('tu-' || ?1, ?1, 'mic', 0, 10, 'hi');
      INSERT INTO transcript_fts (meeting_id, turn_id, text) VALUES (?1, 'tu-' || ?1, 'hi');
      INSERT INTO handoff_due (meeting_id, finished_at) VALUES (?1, 1);
      INSERT INTO meeting_marks (id, meeting_id, at_ms, kind, created_at) VALUES ('mm-' || ?1, ?1, 0, 'mark', 1);
      INSERT INTO import_sources (content_hash, source_path, kind, meeting_id, imported_at) VALUES ('h-' || ?1, '/x', 'srt', ?1, 1);
      INSERT INTO meeting_imports (meeting_id, kind, receipt, timing, imported_at) VALUES (?1, 'srt', '{}', 'exact', 1);
      INSERT INTO imported_turns (meeting_id, idx, start_ms, end_ms, text) VALUES (?1, 0, 0, 1, 'x');
      INSERT INTO imported_speaker_labels (meeting_id, speaker_key, label, state) VALUES (?1, 's0', 'Ann', 'from_transcript');
      INSERT INTO meeting_briefs (meeting_id, created_at, updated_at) VALUES (?1, 1, 1);
      INSERT INTO track_blobs (meeting_id, file, blob_id, bytes, sha256, part_bytes, parts) VALUES (?1, 'mic.flac', 'b-' || ?1, 1, 'x', 1, 1);
      INSERT INTO cluster_embeddings (meeting_id, speaker_key) VALUES (?1, 's0');
      INSERT INTO questions (id, meeting_id, speaker_key, state) VALUES ('q-' || ?1, ?1, 's0', 'open');
      INSERT INTO meeting_speakers (meeting_id, speaker_key, state) VALUES (?1, 's0', 'auto');
      INSERT INTO speaker_spans (meeting_id, speaker_key, spans) VALUES (?1, 's0', '[]');
      INSERT INTO meeting_voice_holds (meeting_id, track_kind) VALUES (?1, 'mic');
      INSERT INTO handoff_jobs (id, meeting_id, kind, executor) VALUES ('job-' || ?1, ?1, 'handoff', 'laptop');
      INSERT INTO agent_runs (id, job_id, status) VALUES ('run-' || ?1, 'job-' || ?1, 'ok');
      INSERT INTO agent_actions (id, meeting_id, run_id, kind) VALUES ('a1-' || ?1, NULL, 'run-' || ?1, 'todo');
      INSERT INTO agent_actions (id, meeting_id, run_id, kind) VALUES ('a2-' || ?1, ?1, 'other-run', 'link');
      INSERT INTO follow_ups (id, meeting_id, text) VALUES ('fu-' || ?1, ?1, 'send notes');
      INSERT INTO follow_up_owner_names (follow_up_id, name) VALUES ('fu-' || ?1, 'Ann');
      INSERT INTO person_facts (id, person_id, text, meeting_id) VALUES ('pf-' || ?1, 'p1', 'likes tea', ?1);
      INSERT INTO speaker_evidence (id, meeting_id, speaker_key) VALUES ('se-' || ?1, ?1, 's0');
      INSERT INTO dictation_marks (meeting_id, start_ms, end_ms) VALUES (?1, 0, 5);
      INSERT INTO voice_samples (id, meeting_id, cluster_key) VALUES ('vs-' || ?1, ?1, 'c');
      INSERT INTO identity_changes (id, meeting_ids) VALUES ('ic-' || ?1, json_array(?1));
      INSERT INTO dictations (id, created_at, text, output, audio_ms, latency_ms, meeting_id) VALUES ('d-' || ?1, 1, 't', 'paste', 1, 1, ?1);
      INSERT INTO sync_blobs (blob_id, direction, meeting_id, file, created_ms, updated_ms) VALUES ('b-' || ?1, 'up', ?1, 'mic.flac', 1, 1);
    )sql";
    db_.with_conn([&](Conn& conn) {
      std::string_view rest = script;
      while (!rest.empty()) {
        auto end = rest.find(";\n");
        auto sql = std::string(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 2);
        if (sql.find_first_not_of(" \n") == std::string::npos) continue;
        auto done = conn.execute(sql, {id});
        EXPECT_TRUE(done) << sql << ": " << done.error().debug();
      }
    });
    return id;
  }

  TempDir dir_;
  Db db_ = testing::open_fresh(dir_);
};

TEST_F(MeetingDeleteTest, DeleteRemovesEveryRowUnderTheMeetingAndKeepsMentions) {
  auto doomed = full_meeting();
  auto other = full_meeting();
  for (const auto& [table, where] : kPerMeetingRows) ASSERT_GT(rows_under(table, where, doomed), 0) << table;

  EXPECT_TRUE(repo().delete_(doomed).value());

  EXPECT_EQ(count("SELECT COUNT(*) FROM meetings WHERE id = ?1", {doomed}), 0);
  for (const auto& [table, where] : kPerMeetingRows) {
    EXPECT_EQ(rows_under(table, where, doomed), 0) << table;
    EXPECT_GT(rows_under(table, where, other), 0) << table << " of the other meeting";
  }
  for (const auto& table : kKeptTables) {
    auto where = table == "identity_changes" ? "meeting_ids LIKE '%' || ?1 || '%'" : "meeting_id = ?1";
    EXPECT_GE(rows_under(table, where, doomed), 1) << table;
  }
}

TEST_F(MeetingDeleteTest, DeletingAMissingMeetingStillClearsRowsLeftUnderItsId) {
  const std::string id = "01J00000000000000000000000";
  run("INSERT INTO follow_ups (id, meeting_id, text) VALUES ('f1', ?1, 'x')", {id});
  EXPECT_FALSE(repo().delete_(id).value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM follow_ups"), 0);
}

TEST_F(MeetingDeleteTest, AFailurePartWayLeavesEverythingInPlace) {
  auto id = full_meeting();
  run("DROP TABLE speaker_evidence");
  auto result = repo().delete_(id);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is(Error::Kind::Sqlite));
  EXPECT_EQ(count("SELECT COUNT(*) FROM meetings"), 1);
  for (const auto& [table, where] : kPerMeetingRows) {
    if (table == "speaker_evidence") continue;
    EXPECT_GT(rows_under(table, where, id), 0) << table;
  }
}

TEST_F(MeetingDeleteTest, StampsGiveUpdatedAtOrZero) {
  EXPECT_TRUE(repo().stamps().value().empty());
  auto id = db_.with_conn([](Conn& conn) { return testing::insert_meeting(conn); });
  run("UPDATE meetings SET updated_at = 77");
  EXPECT_EQ(repo().stamps().value(), (std::vector<std::pair<std::string, std::int64_t>>{{id, 77}}));
  run("UPDATE meetings SET updated_at = NULL");
  EXPECT_EQ(repo().stamps().value().at(0).second, 0);
}

TEST_F(MeetingDeleteTest, DependentMarksFollowTheWorkedExamples) {
  const std::string m = "M1";
  const DependentMark zero{};
  auto mark = [&]() {
    auto marks = repo().dependent_marks().value();
    return marks.contains(m) ? marks.at(m) : zero;
  };
  EXPECT_TRUE(repo().dependent_marks().value().empty());

  run("INSERT INTO handoff_jobs (id, meeting_id, kind, executor, state) VALUES "
      "('j1', 'M1', 'handoff', 'laptop', 'waiting'), ('j2', 'M1', 'handoff', 'laptop', 'done')");
  EXPECT_EQ(mark(), (DependentMark{{{2, 0, 9}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}}));

  // A state change without a new updated_at still moves the detail sum.
  run("UPDATE handoff_jobs SET state = 'ready' WHERE id = 'j1'");
  EXPECT_EQ(mark()[0], (std::array<std::int64_t, 3>{2, 0, 10}));

  // Only the low 32 bits of each time are summed.
  run("UPDATE handoff_jobs SET updated_at = 4294967296 + 5 WHERE id = 'j1'");
  EXPECT_EQ(mark()[0][1], 5);

  run("INSERT INTO agent_runs (id, job_id, status) VALUES ('r1', 'j1', 'running')");
  EXPECT_EQ(mark()[1], (std::array<std::int64_t, 3>{1, 0, 1}));
  run("UPDATE agent_runs SET status = 'ok', ended_at = 1234 WHERE id = 'r1'");
  EXPECT_EQ(mark()[1], (std::array<std::int64_t, 3>{1, 1234, 0}));

  run("INSERT INTO agent_actions (id, meeting_id, kind, description) VALUES ('a1', 'M1', 'todo', 'abc')");
  EXPECT_EQ(mark()[2], (std::array<std::int64_t, 3>{1, 0, 7}));

  run("INSERT INTO follow_ups (id, meeting_id, text, state, updated_at) VALUES ('f1', 'M1', 'x', 'dropped', 3)");
  EXPECT_EQ(mark()[3], (std::array<std::int64_t, 3>{1, 3, 4}));

  // Rows without a meeting, and runs of jobs without one, count nowhere.
  auto before = repo().dependent_marks().value();
  run("INSERT INTO follow_ups (id, text) VALUES ('f2', 'loose')");
  run("INSERT INTO handoff_jobs (id, kind, executor) VALUES ('j3', 'handoff', 'laptop')");
  run("INSERT INTO agent_runs (id, job_id, status) VALUES ('r2', 'j3', 'running')");
  EXPECT_EQ(repo().dependent_marks().value(), before);
  EXPECT_EQ(before.size(), 1u);
}

}  // namespace
}  // namespace qarn_core::repo
