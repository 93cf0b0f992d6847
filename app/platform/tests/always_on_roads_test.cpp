// Always-on listening through the real program: always_on_session.sh plays
// espeak-ng speech into the microphone of a private sound server while the
// program listens, then quits it or kills it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop_sandbox.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/repo/meetings.hpp"

namespace always_on_roads_test {

using corvane::testing::file_text;
using ::testing::HasSubstr;
using ::testing::Not;
using qarn_core::repo::Source;
using qarn_core::repo::Status;

class AlwaysOnRoads : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(box_.data());
    std::ofstream(box_.data() / "detect.json") << R"({"always_on":{"enabled":true,"min_speech_s":1}})";
  }
  void drive(const std::string& road) {
    std::filesystem::remove(box_.out() / "problems");
    static const auto script = qarn_test::source_dir() / "app" / "platform" / "tests" / "always_on_session.sh";
    const int code = box_.run_in_session(
        script.string() + " " + corvane::testing::kCorvane.string() + " " + box_.out().string() + " " + road, 180);
    EXPECT_EQ(code, 0) << file_text(box_.out() / "run.log");
    EXPECT_EQ(file_text(box_.out() / "problems"), "") << log();
  }
  std::string log() const { return file_text(box_.data() / "logs" / "app.log"); }
  std::vector<qarn_core::repo::Meeting> conversations() const {
    auto db = qarn_core::Db::open(box_.data() / "corvane.db");
    EXPECT_TRUE(db);
    auto all = qarn_core::repo::MeetingRepo(*db).list_by_status(
        {Status::recording, Status::processing, Status::ready, Status::failed});
    EXPECT_TRUE(all);
    std::vector<qarn_core::repo::Meeting> out;
    for (auto& meeting : *all)
      if (meeting.source == Source::always_on) out.push_back(meeting);
    return out;
  }

  corvane::testing::Sandbox box_;
};

TEST_F(AlwaysOnRoads, TheQuitClosesTheConversationForTheQueue) {
  drive("quit");
  EXPECT_EQ(file_text(box_.out() / "exit.rc"), "0\n");
  const auto found = conversations();
  ASSERT_EQ(found.size(), 1u) << log();
  EXPECT_EQ(found[0].status, Status::processing);
  ASSERT_TRUE(found[0].duration_ms);
  EXPECT_GE(*found[0].duration_ms, 4'000);
  EXPECT_TRUE(std::filesystem::exists(box_.data() / "meetings" / found[0].id / "mic.wav"));
  EXPECT_THAT(log(), Not(HasSubstr("quit: always-on did not close its conversation in time")));
  EXPECT_THAT(log(), HasSubstr("always-on queue: stopped for quit"));
}

TEST_F(AlwaysOnRoads, AConversationAKillCutOffIsKeptAtTheNextStart) {
  drive("crash");
  EXPECT_THAT(log(), HasSubstr("always-on: 1 conversation(s) a crash left open were kept, 0 dropped"));
  const auto found = conversations();
  ASSERT_EQ(found.size(), 1u) << log();
  EXPECT_TRUE(found[0].ended_at);
  EXPECT_NE(found[0].status, Status::recording);
}

}  // namespace always_on_roads_test
