// The window's search command lists meetings by their best passage, not by
// how many passages they hold: a meeting that says a word once, plainly,
// comes before one that mentions it in passing many times.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "app_test_support.hpp"
#include "cmd_harness_run.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/repo/transcript.hpp"

namespace corvane::commands {
namespace {

using nlohmann::json;
using qarn_core::repo::TrackKind;

TEST(SearchOrderCommand, TheMeetingOfTheBestPassageComesBeforeTheWordiest) {
  constexpr const char* kWordy = "01J00000000000000000000020";
  constexpr const char* kPlain = "01J00000000000000000000021";
  constexpr int kWordyTurns = 12;
  testing::TempDir dir;
  {
    auto db = qarn_core::Db::open(dir.path() / "corvane.db");
    ASSERT_TRUE(db) << db.error().debug();
    // The wordy meeting is also the newer one, so neither the date nor the
    // id puts the plain one first.
    ASSERT_TRUE(db->with_conn([](qarn_core::Conn& conn) {
      return conn.exec_script(R"sql(
        INSERT INTO meetings (id, title, started_at, source, origin_device, status) VALUES
          ('01J00000000000000000000020', 'Wordy', 2000, 'zoom', 'd', 'ready'),
          ('01J00000000000000000000021', 'Plain', 1000, 'zoom', 'd', 'ready');
      )sql");
    }));
    const qarn_core::repo::TranscriptRepo transcript(*db);
    std::vector<qarn_core::repo::Turn> wordy;
    for (int i = 0; i < kWordyTurns; ++i)
      wordy.push_back({fmt::format("W{:02}", i), TrackKind::Mic, "mic:0", i * 1000, i * 1000 + 900,
                       "we went over the schedule and the budget and the hiring plan and then briefly the "
                       "budget again, and somebody said the word budget once more near the end"});
    ASSERT_TRUE(transcript.replace(kWordy, {}, wordy));
    ASSERT_TRUE(transcript.replace(kPlain, {}, {{"P1", TrackKind::Mic, "mic:0", 0, 900, "budget, budget, budget"}}));
  }
  const auto run = testing::run_harness(dir.path(), "search", R"({"q":"budget"})");
  ASSERT_EQ(run.status, 0) << ::testing::PrintToString(run.lines);
  ASSERT_FALSE(run.lines.empty());
  const auto found = json::parse(run.lines.front())["value"];
  ASSERT_EQ(found.size(), 2u) << found.dump();
  EXPECT_EQ(found[0]["meetingId"], kPlain);
  EXPECT_EQ(found[0]["passages"], 1);
  EXPECT_EQ(found[1]["meetingId"], kWordy);
  EXPECT_EQ(found[1]["passages"], kWordyTurns);
}

}  // namespace
}  // namespace corvane::commands
