// The hand-off executor in the real program: `corvane --hidden` runs a ready
// job of a Claude Code profile whose program is a fake, which reaches the
// library only through the real `corvane mcp` it starts from its
// configuration; the library then holds the finished job and the run.
#include <gtest/gtest.h>

#include "desktop_sandbox.hpp"
#include "handoff_road.hpp"
#include "qarn_core/db/db.hpp"

namespace corvane::testing {
namespace agent_run_roads_test {

using namespace qarn_core;

TEST(AgentRunRoads, TheExecutorRunsAClaudeCodeJobThatFinishesThroughCorvaneMcp) {
  Sandbox box;
  const fs::path bin = box.root() / "agent-bin";
  const fs::path work = box.root() / "work";
  save_fake_claude_profile(box, bin, work);
  std::string job_id;
  {
    auto db = Db::open(box.data() / "corvane.db");
    ASSERT_TRUE(db) << db.error().debug();
    add_ready_handoff(*db, job_id);
  }
  ASSERT_FALSE(job_id.empty());

  static const fs::path script = qarn_test::source_dir() / "app" / "platform" / "tests" / "agent_run_session.sh";
  EXPECT_EQ(box.run_in_session(script.string() + " " + kCorvane.string() + " " + box.out().string(), 200), 0)
      << file_text(box.out() / "run.log");
  EXPECT_EQ(file_text(box.out() / "problems"), "") << file_text(box.data() / "logs" / "app.log");
  EXPECT_EQ(file_text(bin / "seen.txt"), "own group\ninput /dev/null\ncwd " + fs::canonical(work).string() +
                                             "\npath first " + bin.string() +
                                             "\nget_handoff claimed\ncomplete_handoff done\n")
      << file_text(bin / "mcp.err");

  const fs::path rows = box.out() / "rows.txt";
  const std::string db = (box.data() / "corvane.db").string();
  box.run("{ sqlite3 '" + db + "' \"SELECT state, completed_by FROM handoff_jobs WHERE id = '" + job_id +
          "'; SELECT device, engine, status, session_id, cost_usd FROM agent_runs WHERE job_id = '" + job_id +
          "'\" > '" + rows.string() + "'; }");
  EXPECT_EQ(file_text(rows), "done|Claude Code\nRoad box|claude-cli|ok|fake-session-7|0.42\n");
}

}  // namespace agent_run_roads_test
}  // namespace corvane::testing
