// A library on a throw-away data folder for the Ask gathering tests:
// meetings with summaries and transcripts, people with facts, speakers and
// open follow-ups put in place directly, with the times the test gives.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/ulid.hpp"
#include "qarn_core/repo/transcript.hpp"
#include "temp_dir.hpp"

namespace qarn_agent::brain::ask::testing {

// One turn of a transcript: speaker key (none for no key), start, text.
struct SaidTurn {
  std::optional<std::string> key;
  std::int64_t start_ms = 0;
  std::string text;
};

class AskLibrary : public ::testing::Test {
 protected:
  AskLibrary() : db_(open()) {}
  ~AskLibrary() override {
    db_.with_conn([](qarn_core::Conn& conn) { sqlite3_trace_v2(conn.raw(), 0, nullptr, nullptr); });
  }

  qarn_core::Db open() {
    auto db = qarn_core::Db::open(dir_.path() / "corvane.db");
    if (!db) throw std::runtime_error(db.error().debug());
    return std::move(*db);
  }

  void run(std::string_view statement, qarn_core::Params params) {
    auto ran = db_.with_conn([&](qarn_core::Conn& conn) { return conn.execute(statement, params); });
    ASSERT_TRUE(ran) << statement << ": " << ran.error().debug();
  }

  std::string meeting(std::optional<std::string> title, std::int64_t started_at,
                      std::optional<std::string> summary = std::nullopt) {
    auto id = qarn_core::new_id();
    run("INSERT INTO meetings (id, title, started_at, source, origin_device, status, summary_md, created_at, "
        "updated_at) VALUES (?1, ?2, ?3, 'import', 'dev', 'ready', ?4, 1, 1)",
        {id, title, started_at, summary});
    return id;
  }

  std::string person(std::string_view name, std::optional<std::string> role = std::nullopt,
                     std::optional<std::string> org = std::nullopt) {
    auto id = qarn_core::new_id();
    run("INSERT INTO people (id, name, role, org, color_idx, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, 1, 1, 1)",
        {id, name, role, org});
    return id;
  }

  void fact(const std::string& person_id, std::string_view text, std::optional<std::string> meeting_id = std::nullopt,
            std::optional<std::int64_t> source_ms = std::nullopt, std::string_view state = "high") {
    run("INSERT INTO person_facts (id, person_id, text, meeting_id, source_ms, state, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        {qarn_core::new_id(), person_id, text, meeting_id, source_ms, state, ++clock_});
  }

  void follow_up(std::string_view text, std::optional<std::string> meeting_id = std::nullopt,
                 std::optional<std::string> owner = std::nullopt, std::optional<std::int64_t> due_at = std::nullopt,
                 std::optional<std::int64_t> source_ms = std::nullopt) {
    run("INSERT INTO follow_ups (id, meeting_id, text, owner_person_id, due_at, source_ms, state, created_at, "
        "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'open', ?7, ?7)",
        {qarn_core::new_id(), meeting_id, text, owner, due_at, source_ms, ++clock_});
  }

  void speaker(const std::string& meeting_id, std::string_view key, std::string_view state,
               std::optional<std::string> person_id) {
    run("INSERT INTO meeting_speakers (meeting_id, speaker_key, person_id, state) VALUES (?1, ?2, ?3, ?4)",
        {meeting_id, key, person_id, state});
  }

  // The turns, each with one word so the speakers get their numbers in
  // turn order; gives the turn ids.
  std::vector<std::string> transcript(const std::string& meeting_id, const std::vector<SaidTurn>& said) {
    std::vector<qarn_core::repo::Turn> turns;
    std::vector<qarn_core::repo::WordRow> spoken;
    std::vector<std::string> ids;
    for (const auto& turn : said) {
      ids.push_back(qarn_core::new_id());
      turns.push_back({.id = ids.back(), .speaker_key = turn.key, .start_ms = turn.start_ms,
                       .end_ms = turn.start_ms + 500, .text = turn.text});
      spoken.push_back({.idx = static_cast<std::int64_t>(spoken.size()), .start_ms = turn.start_ms,
                        .end_ms = turn.start_ms + 500, .text = "w", .speaker_key = turn.key});
    }
    auto done = qarn_core::repo::TranscriptRepo(db_).replace(meeting_id, spoken, turns);
    EXPECT_TRUE(done) << done.error().debug();
    return ids;
  }

  // Every statement the library runs from now on, as written.
  void log_statements() {
    db_.with_conn([&](qarn_core::Conn& conn) {
      sqlite3_trace_v2(conn.raw(), SQLITE_TRACE_STMT, &AskLibrary::on_statement, &statements_);
    });
  }
  static int on_statement(unsigned, void* log, void*, void* sql) {
    static_cast<std::vector<std::string>*>(log)->emplace_back(static_cast<const char*>(sql));
    return 0;
  }
  bool ran_full_text_query() const {
    for (const auto& sql : statements_) {
      if (sql.find("transcript_fts MATCH") != std::string::npos) return true;
    }
    return false;
  }

  qarn_test::TempDir dir_{"ask-library"};
  qarn_core::Db db_;
  std::int64_t clock_ = 0;
  std::vector<std::string> statements_;
};

}  // namespace qarn_agent::brain::ask::testing
