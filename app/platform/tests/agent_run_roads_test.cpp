// The hand-off executor in the real program: `corvane --hidden` runs a ready
// job of a Claude Code profile whose program is a fake, which reaches the
// library only through the real `corvane mcp` it starts from its
// configuration; the library then holds the finished job and the run.
#include <gtest/gtest.h>

#include "desktop_sandbox.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/repo/agents.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/settings/settings.hpp"

namespace corvane::testing {
namespace agent_run_roads_test {

using namespace qarn_core;

TEST(AgentRunRoads, TheExecutorRunsAClaudeCodeJobThatFinishesThroughCorvaneMcp) {
  Sandbox box;
  const fs::path bin = box.root() / "agent-bin";
  const fs::path work = box.root() / "work";
  fs::create_directories(bin);
  fs::create_directories(work);
  const fs::path fake = bin / "claude";
  fs::copy_file(qarn_test::source_dir() / "app" / "platform" / "tests" / "fake_claude_code.sh", fake);
  fs::permissions(fake, fs::perms::owner_all);

  auto saved = settings::Settings::first_run("Road box", settings::DeviceClass::Laptop);
  saved.agents.push_back(
      {.name = "Claude Code", .engine = agent_profile::ClaudeCli{}, .workdir = work, .cli_path = fake});
  ASSERT_TRUE(saved.save(box.data() / "settings.json"));
  std::string job_id;
  {
    auto db = Db::open(box.data() / "corvane.db");
    ASSERT_TRUE(db) << db.error().debug();
    ASSERT_TRUE(db->with_conn([](Conn& conn) { return conn.exec_script("UPDATE collections SET agent_name = NULL"); }));
    const repo::MeetingRepo meetings(*db);
    auto meeting = meetings.create({.title = "Call", .started_at = 1'000'000, .origin_device = "Road box"});
    ASSERT_TRUE(meeting) << meeting.error().debug();
    ASSERT_TRUE(meetings.set_status(meeting->id, repo::Status::ready, std::nullopt));
    const repo::HandoffRepo jobs(*db);
    auto job = jobs.create_once({.meeting_id = meeting->id, .kind = repo::HandoffKind::handoff,
                                 .agent_name = "Claude Code", .executor = repo::Executor::laptop},
                                "handoff:" + meeting->id);
    ASSERT_TRUE(job) << job.error().debug();
    ASSERT_TRUE(jobs.mark_ready(job->job.id, 1));
    job_id = job->job.id;
  }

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
