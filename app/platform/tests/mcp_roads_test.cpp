// `corvane mcp` beside the desktop program under Xvfb: what an agent writes
// reaches the open window through the library and the change poller.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop_sandbox.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/repo/meetings.hpp"

namespace corvane::testing {
namespace {

using ::testing::HasSubstr;

TEST(McpRoads, AnAgentsSummaryReachesTheOpenWindow) {
  Sandbox box;
  std::string id;
  {
    fs::create_directories(box.data());
    auto db = qarn_core::Db::open(box.data() / "corvane.db");
    ASSERT_TRUE(db) << db.error().debug();
    auto made = qarn_core::repo::MeetingRepo(*db).create(
        {.title = "Planning", .started_at = 1'793'111'400'000, .origin_device = "test box"});
    ASSERT_TRUE(made) << made.error().debug();
    id = made->id;
  }
  box.drive_road("mcp_summary");
  EXPECT_THAT(file_text(box.out() / "page.txt"), HasSubstr(id));
  EXPECT_THAT(file_text(box.out() / "mcp.out"), HasSubstr("\"title\": \"Budget agreed\""));
}

}  // namespace
}  // namespace corvane::testing
