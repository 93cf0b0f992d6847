// A meeting title stored with control characters, as rows written before
// titles were cleaned hold them, reads clean through every reader that
// selects the title by its own statement: the agent's activity feed and
// title search, Ask's summaries and a person's meetings.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qarn_agent/brain/ask/retrieve.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/naming/views.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_mcp/store/activity.hpp"
#include "qarn_mcp/store/store.hpp"
#include "temp_dir.hpp"

namespace qarn_agent::stored_title_readers_test {
namespace {

constexpr std::int64_t kNow = 1'790'000'000'000;
constexpr std::int64_t kThen = kNow - 10;
// ESC inside a word, BEL and a line feed between words.
constexpr std::string_view kStoredTitle = "Bud\x1bget\x07 review\nQ3";
constexpr std::string_view kShownTitle = "Budget review Q3";

struct Read {
  std::string reader;
  std::optional<std::string> title;
};

TEST(StoredTitleReaders, AControlCharacterInAStoredTitleReadsCleanEverywhere) {
  qarn_test::TempDir dir;
  auto opened = qarn_core::Db::open(dir.path() / "corvane.db");
  ASSERT_TRUE(opened) << opened.error().debug();
  auto db = std::make_shared<qarn_core::Db>(std::move(*opened));
  const auto run = [&](std::string_view sql, qarn_core::Params params) {
    auto ran = db->with_conn([&](qarn_core::Conn& conn) { return conn.execute(sql, params); });
    ASSERT_TRUE(ran) << sql << ": " << ran.error().debug();
  };
  run("INSERT INTO meetings (id, title, started_at, source, origin_device, status, summary_md, created_at, "
      "updated_at) VALUES ('M1', ?1, ?2, 'import', 'dev', 'ready', 'The review moved the budget.', ?2, ?2)",
      {kStoredTitle, kThen});
  run("INSERT INTO people (id, name, color_idx, created_at, updated_at) VALUES ('P1', 'Mara Lind', 1, 1, 1)", {});
  run("INSERT INTO meeting_speakers (meeting_id, speaker_key, person_id, state, speech_ms) "
      "VALUES ('M1', 'mic:0', 'P1', 'confirmed', 1000)",
      {});
  run("INSERT INTO follow_ups (id, meeting_id, text, state, created_at, updated_at) "
      "VALUES ('F1', 'M1', 'Send it', 'open', ?1, ?1)",
      {kThen});
  run("INSERT INTO person_facts (id, person_id, text, meeting_id, state, created_at) "
      "VALUES ('PF1', 'P1', 'Runs the office', 'M1', 'high', ?1)",
      {kThen});
  run("INSERT INTO agent_actions (id, meeting_id, kind, description, created_at, created_by) "
      "VALUES ('A1', 'M1', 'other', 'Filed it', ?1, 'agent')",
      {kThen});
  run("INSERT INTO handoff_jobs (id, meeting_id, kind, executor, state, created_at, updated_at) "
      "VALUES ('H1', 'M1', 'handoff', 'laptop', 'waiting', ?1, ?1)",
      {kThen});

  const auto store =
      qarn_mcp::store::CoreStore(db, dir.path()).with_clock(std::make_shared<qarn_core::ManualClock>(kNow));
  std::vector<Read> reads;
  const auto activity = store.recent_activity({.since = kThen - 1});
  ASSERT_TRUE(activity);
  for (const auto& event : activity->events)
    reads.push_back({"activity, " + event.kind, event.meeting_title});
  const auto hits = store.search_meetings("review", {.limit = 5}, {.transcript = false, .title = true});
  ASSERT_TRUE(hits);
  for (const auto& hit : *hits) reads.push_back({"title search", hit.title});
  const auto summaries = brain::ask::summary_sources(*db, {"review"});
  ASSERT_TRUE(summaries);
  for (const auto& source : *summaries) reads.push_back({"Ask summaries", source.title});
  const auto person = qarn_core::naming::views::person_detail(*db, "P1");
  ASSERT_TRUE(person);
  for (const auto& meeting : person->meetings) reads.push_back({"person's meetings", meeting.title});

  ASSERT_EQ(reads.size(), 8u);
  for (const auto& [reader, title] : reads) EXPECT_EQ(title, std::optional<std::string>(kShownTitle)) << reader;
}

}  // namespace
}  // namespace qarn_agent::stored_title_readers_test
