#include "corvane/entry/shell_events.hpp"
#include "corvane/shell/events.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "app_test_support.hpp"
#include "sqlite_shell.hpp"
#include "corvane/shell/warnings.hpp"
#include "qarn_core/repo/meetings.hpp"

namespace corvane::events {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::RecordingApp;
using testing::TempDir;

// Writes through the sqlite3 shell: another process, as `corvane mcp` or a
// user's own tool would.
void shell(const fs::path& db, const std::string& sql) {
  const std::string command = qarn_test::sqlite3_command() + " '" + db.string() + "' \"" + sql + "\"";
  ASSERT_EQ(std::system(command.c_str()), 0) << sql;
}

class PollerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_path_ = dir_.path() / "corvane.db";
    auto writer = qarn_core::Db::open(db_path_);
    ASSERT_TRUE(writer.has_value());
    qarn_core::repo::MeetingRepo meetings(*writer);
    for (int i = 0; i < 3; ++i) {
      auto made = meetings.create({.title = "m" + std::to_string(i), .started_at = 1000 + i, .origin_device = "d"});
      ASSERT_TRUE(made.has_value());
      ids_.push_back(made->id);
    }
    std::ranges::sort(ids_);
    for (const auto& id : ids_)
      shell(db_path_, "INSERT INTO follow_ups (id, meeting_id, text, state, updated_at) VALUES ('f" + id + "', '" +
                          id + "', 'send notes', 'open', 5)");
    shell(db_path_, "INSERT INTO people (id, name, color_idx) VALUES ('p1', 'Ada', 0)");
    auto reader = qarn_core::Db::open(db_path_);
    ASSERT_TRUE(reader.has_value());
    reader_.emplace(std::move(*reader));
  }

  std::vector<std::string> poll() {
    auto changed = tracker_.poll(*reader_);
    EXPECT_TRUE(changed.has_value()) << changed.error().message();
    return changed.value_or(std::vector<std::string>{});
  }

  TempDir dir_;
  fs::path db_path_;
  std::vector<std::string> ids_;  // sorted
  std::optional<qarn_core::Db> reader_;
  ChangeTracker tracker_;
};

TEST_F(PollerTest, FirstPollAnnouncesNothingThenChangesBelowAMeetingCount) {
  EXPECT_THAT(poll(), IsEmpty());
  EXPECT_THAT(poll(), IsEmpty());
  // Two meetings' follow-ups change in one commit, the last id first.
  shell(db_path_, "UPDATE follow_ups SET state = 'done' WHERE meeting_id IN ('" + ids_[2] + "', '" + ids_[0] + "')");
  EXPECT_THAT(poll(), ElementsAre(ids_[0], ids_[2]));
  EXPECT_THAT(poll(), IsEmpty());
  shell(db_path_, "UPDATE people SET name = 'Ada L' WHERE id = 'p1'");
  EXPECT_THAT(poll(), IsEmpty());
  shell(db_path_, "DELETE FROM follow_ups WHERE meeting_id = '" + ids_[1] + "'; DELETE FROM meetings WHERE id = '" +
                      ids_[1] + "'");
  EXPECT_THAT(poll(), ElementsAre(ids_[1]));
}

TEST_F(PollerTest, AFailedPollKeepsTheSnapshotForTheNextOne) {
  EXPECT_THAT(poll(), IsEmpty());
  shell(db_path_, "UPDATE follow_ups SET state = 'dropped' WHERE meeting_id = '" + ids_[1] +
                      "'; ALTER TABLE follow_ups RENAME TO follow_ups_away");
  EXPECT_FALSE(tracker_.poll(*reader_).has_value());
  shell(db_path_, "ALTER TABLE follow_ups_away RENAME TO follow_ups");
  EXPECT_THAT(poll(), ElementsAre(ids_[1]));
}

TEST_F(PollerTest, PollerThreadAnnouncesAnotherProcessesChangeOnce) {
  RecordingApp app;
  int pauses = 0;
  run_poller(app, db_path_, [&] {
    if (++pauses == 1) shell(db_path_, "UPDATE follow_ups SET state = 'done' WHERE meeting_id = '" + ids_[1] + "'");
    return pauses < 3;
  });
  EXPECT_THAT(app.events(), ElementsAre(std::pair<std::string, std::string>(
                                "meeting://updated", "{\"id\":\"" + ids_[1] + "\"}")));
}

TEST(Poller, UnopenableDatabaseEndsWithTheStartupWarning) {
  testing::MemoryLog& log = testing::MemoryLog::install();
  TempDir dir;
  fs::create_directory(dir.path() / "corvane.db");
  RecordingApp app;
  warnings::StartupWarnings list;
  app.states().manage(std::make_shared<warnings::StartupWarnings>(list));
  bool paused = false;
  run_poller(app, dir.path() / "corvane.db", [&] { return paused = true, false; });
  EXPECT_FALSE(paused);
  EXPECT_THAT(warnings::startup_warnings(list), ElementsAre(std::string(kPollerNoDatabase)));
  EXPECT_EQ(log.matching("ERROR corvane::events: change poller: cannot open the database: ").size(), 1u);
}

TEST(Emit, FailedBroadcastIsOnlyLogged) {
  testing::MemoryLog& log = testing::MemoryLog::install();
  RecordingApp app;
  emit_error(app, "Say \"hi\"");
  ShellEvents(app).progress("01J", "transcribing", 0.1f);
  app.refuse_broadcasts();
  emit_updated(app, "01K");
  EXPECT_THAT(app.events(),
              ElementsAre(std::pair<std::string, std::string>("app://error", R"({"message":"Say \"hi\""})"),
                          std::pair<std::string, std::string>(
                              "pipeline://progress", R"({"id":"01J","stage":"transcribing","fraction":0.1})")));
  EXPECT_THAT(log.matching("emit"), ElementsAre("WARN corvane::events: emit meeting://updated: no window"));
}

}  // namespace
}  // namespace corvane::events
