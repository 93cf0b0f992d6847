// A library seeded by the agent store tests: meetings, people, speakers,
// transcripts and collections written through the repositories or plain
// SQL, a store over it with a fixed clock, and the sqlite3 shell for reading
// back what the store wrote as another program would.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/ulid.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/repo/people.hpp"
#include "qarn_core/repo/transcript.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_mcp/store/store.hpp"
#include "sqlite_shell.hpp"
#include "temp_dir.hpp"

namespace qarn_mcp::store::testing {

class AgentLibrary : public ::testing::Test {
 protected:
  static constexpr std::int64_t kNow = 1'790'000'000'000;

  void SetUp() override {
    auto db = qarn_core::Db::open(dir_ / "corvane.db");
    ASSERT_TRUE(db) << db.error().debug();
    db_ = std::make_shared<qarn_core::Db>(std::move(*db));
    store_.emplace(CoreStore(db_, dir_.path()).with_clock(std::make_shared<qarn_core::ManualClock>(kNow)));
  }

  const CoreStore& store() const { return *store_; }

  std::string meeting(std::optional<std::string> title, std::int64_t started_at,
                      std::optional<std::string> collection_id = std::nullopt) {
    auto made = qarn_core::repo::MeetingRepo(*db_).create(
        {.title = std::move(title), .started_at = started_at, .origin_device = "dev", .collection_id = collection_id});
    EXPECT_TRUE(made) << made.error().debug();
    return made ? made->id : "";
  }

  std::string person(const std::string& name, bool is_owner = false) {
    auto made = db_->with_tx([&](qarn_core::Conn& conn) {
      return qarn_core::repo::PeopleRepo::create_in(conn, {.name = name, .is_owner = is_owner}, 1);
    });
    EXPECT_TRUE(made) << made.error().debug();
    return made ? made->id : "";
  }

  std::string collection(const std::string& name, std::optional<std::string> parent_id, std::int64_t created_at = 1) {
    std::string id = qarn_core::new_id();
    exec("INSERT INTO collections (id, name, color_idx, parent_id, created_at) VALUES (?1, ?2, 0, ?3, ?4)",
         {id, name, parent_id, created_at});
    return id;
  }

  void speaker(const std::string& meeting_id, const std::string& key, std::optional<std::string> person_id,
               const std::string& state, std::optional<std::int64_t> speech_ms = std::nullopt,
               std::optional<std::string> identity_id = std::nullopt) {
    exec("INSERT OR REPLACE INTO meeting_speakers (meeting_id, speaker_key, person_id, identity_id, state, speech_ms) "
         "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
         {meeting_id, key, person_id, identity_id, state, speech_ms});
  }

  struct Said {
    std::optional<std::string> key;
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
    std::string text;
  };

  // One turn per entry and one word per turn; the turn ids are returned.
  std::vector<std::string> transcript(const std::string& meeting_id, const std::vector<Said>& said) {
    std::vector<qarn_core::repo::Turn> turns;
    std::vector<qarn_core::repo::WordRow> words;
    for (const auto& s : said) {
      turns.push_back({.id = qarn_core::new_id(), .speaker_key = s.key, .start_ms = s.start_ms, .end_ms = s.end_ms,
                       .text = s.text});
      words.push_back({.idx = static_cast<std::int64_t>(words.size()), .start_ms = s.start_ms, .end_ms = s.end_ms,
                       .text = s.text, .conf = 0.5f, .speaker_key = s.key});
    }
    auto done = qarn_core::repo::TranscriptRepo(*db_).replace(meeting_id, words, turns);
    EXPECT_TRUE(done) << done.error().debug();
    std::vector<std::string> ids;
    for (const auto& turn : turns) ids.push_back(turn.id);
    return ids;
  }

  void exec(std::string_view sql, qarn_core::Params params = {}) {
    auto done = db_->with_conn([&](qarn_core::Conn& conn) { return conn.execute(sql, params); });
    ASSERT_TRUE(done) << done.error().debug();
  }

  // What the sqlite3 shell prints for `sql` on the library file.
  std::string shell(const std::string& sql) { return qarn_test::sqlite_shell(dir_ / "corvane.db", sql); }

  std::string dump() { return shell(".dump"); }

  qarn_test::TempDir dir_;
  std::shared_ptr<qarn_core::Db> db_;
  std::optional<CoreStore> store_;
};

// The message of a failed store result, or a note that it did not fail.
template <class T>
std::string failure(const Result<T>& result) {
  return result ? "(no failure)" : result.error().message();
}

}  // namespace qarn_mcp::store::testing
