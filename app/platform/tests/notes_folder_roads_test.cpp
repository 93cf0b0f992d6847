// The notes folder kept by the real program under Xvfb: the tree appears, a
// follow-up an agent adds through corvane mcp reaches Tasks.md with its markup
// written as words, and notes another program wrote into a page stay.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop_sandbox.hpp"
#include "qarn_agent/brain/settings.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/repo/meetings.hpp"

namespace corvane::testing {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
namespace settings = qarn_agent::brain::settings;

TEST(NotesFolderRoads, TheFolderFollowsTheLibraryAndKeepsTheUsersNotes) {
  Sandbox box;
  const auto brain = box.root() / "Brain";
  {
    fs::create_directories(box.data());
    auto db = qarn_core::Db::open(box.data() / "corvane.db");
    ASSERT_TRUE(db) << db.error().debug();
    const qarn_core::repo::MeetingRepo meetings(*db);
    auto made = meetings.create({.title = "Planning", .started_at = 1'793'111'400'000, .origin_device = "test box"});
    ASSERT_TRUE(made) << made.error().debug();
    ASSERT_TRUE(meetings.set_status(made->id, qarn_core::repo::Status::ready, std::nullopt));
    ASSERT_TRUE(settings::update(box.data(), [&](settings::BrainSettings& s) {
      s.folder = settings::FolderSetting::created(brain.string());
    }));
  }
  static const fs::path script = qarn_test::source_dir() / "app" / "platform" / "tests" / "notes_folder_session.sh";
  const int code = box.run_in_session(
      fmt::format("{} {} {} {}", script.string(), kCorvane.string(), box.out().string(), brain.string()), 200);
  EXPECT_EQ(code, 0) << file_text(box.out() / "run.log");
  EXPECT_EQ(file_text(box.out() / "problems"), "") << file_text(box.data() / "logs" / "app.log");

  const auto tree = file_text(box.out() / "tree.txt");
  for (const auto* page : {"./.orvek/index.json", "./AGENTS.md", "./CLAUDE.md", "./README.md", "./Tasks.md"}) {
    EXPECT_THAT(tree, HasSubstr(page));
  }
  EXPECT_THAT(tree, HasSubstr(" Planning.md"));
  EXPECT_THAT(file_text(box.out() / "Tasks.md"),
              HasSubstr("## No owner\n\n- Send the &lt;b&gt;budget&lt;/b&gt; sheet ("));
  const auto meeting = file_text(box.out() / "meeting.md");
  EXPECT_THAT(meeting, HasSubstr("## Action items\n\n- Send the &lt;b&gt;budget&lt;/b&gt; sheet\n"));
  EXPECT_THAT(meeting, EndsWith("<!-- orvek:end -->\n\n## Notes\nAsk Kim about the budget.\n"));
  EXPECT_EQ(file_text(box.out() / "exit.rc"), "0\n");
}

}  // namespace
}  // namespace corvane::testing
