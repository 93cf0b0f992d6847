// `get_meeting_brief` and `regenerate_summary` through the real command
// table on a fresh library: when the stored brief is shown, which built-in
// job the page hears of and the end of a failed run's log, and the checks
// of a regeneration with the template it records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent_test_app.hpp"
#include "qarn_agent/brain/schema.hpp"
#include "qarn_core/repo/agent_runs.hpp"
#include "qarn_core/repo/agents.hpp"
#include "qarn_core/repo/briefs.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "sqlite_shell.hpp"

namespace corvane::brain_brief_commands_test {
namespace {

namespace repo = qarn_core::repo;
using ::testing::SizeIs;

constexpr std::string_view kMissingMeeting = "01ARZ3NDEKTSV4RRFFQ69G5FAV";

class BrainBriefCommands : public testing::AgentTestApp {
 protected:
  const qarn_core::Db& db() const { return *state_->db; }

  void exec(const std::string& statement, qarn_core::Params params) {
    auto ran = db().with_conn([&](qarn_core::Conn& conn) { return conn.execute(statement, params); });
    ASSERT_TRUE(ran) << ran.error().debug();
  }

  std::string meeting(repo::Status status = repo::Status::ready) {
    auto made = repo::MeetingRepo(db()).create({.title = "Call", .started_at = 1'000});
    EXPECT_TRUE(made) << made.error().debug();
    EXPECT_TRUE(repo::MeetingRepo(db()).set_status(made->id, status, std::nullopt));
    return made->id;
  }

  void use_builtin_agent() {
    std::lock_guard lock(state_->settings_cell->mutex);
    state_->settings_cell->value.agents.push_back(
        {.name = "Orvek", .engine = qarn_core::agent_profile::Local{"localhost:11434"}});
  }

  // A stored brief written by `writer`, whose summary now comes from
  // `summary_agent`; gives the row's stamp.
  std::int64_t brief(const std::string& meeting_id, const std::string& body, const std::string& writer = "Orvek",
                     const std::string& summary_agent = " orvek ") {
    EXPECT_TRUE(repo::BriefRepo(db()).upsert_body(meeting_id, body, "qwen3:8b", writer));
    exec("UPDATE meetings SET summary_agent = ?2 WHERE id = ?1", {meeting_id, summary_agent});
    return repo::BriefRepo(db()).get(meeting_id).value()->updated_at;
  }

  std::string job(const std::string& meeting_id, std::string_view state, std::int64_t at,
                  const std::string& agent = "Orvek") {
    static int next = 0;
    auto made = repo::HandoffRepo(db()).create_once({.meeting_id = meeting_id,
                                                     .kind = repo::HandoffKind::handoff,
                                                     .agent_name = agent,
                                                     .executor = repo::Executor::laptop,
                                                     .payload = "{}"},
                                                    "brief-test:" + std::to_string(++next));
    EXPECT_TRUE(made) << made.error().debug();
    exec("UPDATE handoff_jobs SET state = ?2, created_at = ?3, updated_at = ?3 WHERE id = ?1",
         {made->job.id, std::string(state), at});
    return made->job.id;
  }

  void failed_run(const std::string& job_id, const std::string& log_tail) {
    auto run = repo::AgentRunRepo(db()).start({.job_id = job_id, .device = "Desk", .agent_name = "Orvek"});
    ASSERT_TRUE(run) << run.error().debug();
    ASSERT_TRUE(repo::AgentRunRepo(db()).finish(run->id, {.status = "failed", .log_tail = log_tail}));
  }

  static std::string brief_body() {
    qarn_agent::brain::schema::Brief written;
    written.title = "Roadmap";
    written.tldr = "Ship in May.";
    written.topics = {"roadmap"};
    return qarn_agent::brain::schema::to_json_text(written);
  }

  json brief_of(const std::string& meeting_id) { return value("get_meeting_brief", {{"meetingId", meeting_id}}); }
};

TEST_F(BrainBriefCommands, NoBriefRowIsNullEvenWhileAJobWaits) {
  const auto id = meeting();
  job(id, "waiting", 5);
  EXPECT_EQ(brief_of(id), json(nullptr));
  EXPECT_EQ(refused("get_meeting_brief", {{"meetingId", "not-an-id"}}), "That request could not be understood.");
}

TEST_F(BrainBriefCommands, TheBriefIsShownOnlyWhileItsWriterStillOwnsTheSummary) {
  auto& log = testing::MemoryLog::install();
  const auto id = meeting();
  const auto stamp = brief(id, brief_body());
  const json shown = brief_of(id);
  std::vector<std::string> keys;
  for (const auto& [key, _] : shown.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"meetingId", "brief", "template", "model", "agentName", "updatedAt", "job"}));
  EXPECT_EQ(shown["meetingId"], id);
  EXPECT_EQ(shown["brief"], json::parse(brief_body()));
  EXPECT_EQ(shown["template"], "automatic");
  EXPECT_EQ(shown["model"], "qwen3:8b");
  EXPECT_EQ(shown["agentName"], "Orvek");
  EXPECT_EQ(shown["updatedAt"], stamp);
  EXPECT_EQ(shown["job"], json(nullptr));

  brief(id, brief_body(), "Orvek", "Claude Code");  // another agent rewrote the summary
  const json other_writer = brief_of(id);
  EXPECT_EQ(other_writer["brief"], json(nullptr));
  EXPECT_EQ(other_writer["agentName"], "Orvek");

  brief(id, "{not json");
  EXPECT_EQ(brief_of(id)["brief"], json(nullptr));
  EXPECT_THAT(log.matching("meeting " + id + ": the stored brief could not be read"), SizeIs(1));
}

TEST_F(BrainBriefCommands, OnlyTheLatestBuiltinJobNewerThanTheBriefIsShown) {
  const auto id = meeting();
  const auto stamp = brief(id, brief_body());

  job(id, "failed", stamp - 10);  // failed before the brief was stored
  EXPECT_EQ(brief_of(id)["job"], json(nullptr));

  const auto newer = job(id, "failed", stamp + 10);
  std::string tail;
  for (int i = 0; i < 1000; ++i) tail += "é";
  failed_run(newer, "  first try\n");
  failed_run(newer, tail + "\n");
  job(id, "claimed", stamp + 20, "Claude Code");  // another agent's job does not count
  const json failed = brief_of(id)["job"];
  EXPECT_EQ(failed["state"], "failed");
  EXPECT_EQ(failed["message"], tail.substr(tail.size() - 800));
  EXPECT_EQ(failed["updatedAt"], stamp + 10);

  job(id, "claimed", stamp + 30);
  EXPECT_EQ(brief_of(id)["job"], json({{"state", "running"}, {"message", nullptr}, {"updatedAt", stamp + 30}}));
  job(id, "ready", stamp + 40);
  EXPECT_EQ(brief_of(id)["job"]["state"], "pending");
  job(id, "done", stamp + 50);  // the older claimed job no longer counts
  EXPECT_EQ(brief_of(id)["job"], json(nullptr));
}

TEST_F(BrainBriefCommands, RegenerateRecordsTheTemplateAndFilesTheJob) {
  use_builtin_agent();
  const auto id = meeting();
  const json outcome = value("regenerate_summary", {{"meetingId", id}, {"templateId", " general "}});
  EXPECT_EQ(outcome, json({{"queued", true}, {"message", "Regenerating the summary."}}));
  EXPECT_EQ(repo::BriefRepo(db()).get(id).value()->template_name, "general");
  const auto jobs = repo::HandoffRepo(db()).for_meeting(id).value();
  ASSERT_THAT(jobs, SizeIs(1));
  EXPECT_EQ(jobs[0].state, repo::HandoffState::ready);
}

TEST_F(BrainBriefCommands, RegenerateWhileASummaryIsBeingWrittenChangesNothing) {
  use_builtin_agent();
  const auto id = meeting();
  ASSERT_TRUE(repo::BriefRepo(db()).set_template(id, "lecture"));
  job(id, "claimed", 5, " ORVEK ");
  const json outcome = value("regenerate_summary", {{"meetingId", id}, {"templateId", "automatic"}});
  EXPECT_EQ(outcome,
            json({{"queued", false}, {"message", "A summary is being written now. Try again when it finishes."}}));
  EXPECT_EQ(qarn_test::sqlite_shell(state_->db_path,
                                    "SELECT template FROM meeting_briefs WHERE meeting_id = '" + id + "';"),
            "lecture\n");
}

TEST_F(BrainBriefCommands, RegenerateChecksInOrder) {
  const auto ready = meeting();
  const auto processing = meeting(repo::Status::processing);
  auto not_queued = [](std::string_view message) { return json({{"queued", false}, {"message", message}}); };

  EXPECT_EQ(refused("regenerate_summary", {{"meetingId", "nope"}, {"templateId", "x"}}),
            "That request could not be understood.");
  EXPECT_EQ(value("regenerate_summary", {{"meetingId", ready}, {"templateId", "custom-gone"}}),
            not_queued("That template no longer exists."));
  EXPECT_EQ(value("regenerate_summary", {{"meetingId", ready}, {"templateId", "automatic"}}),
            not_queued("Set up AI in Settings to regenerate summaries."));
  use_builtin_agent();
  EXPECT_EQ(refused("regenerate_summary", {{"meetingId", kMissingMeeting}, {"templateId", "automatic"}}),
            "That meeting no longer exists.");
  EXPECT_EQ(value("regenerate_summary", {{"meetingId", processing}, {"templateId", "automatic"}}),
            not_queued("This meeting is not transcribed yet, so it cannot be summarized."));
  EXPECT_EQ(repo::BriefRepo(db()).get(ready).value(), std::nullopt);
  EXPECT_EQ(repo::BriefRepo(db()).get(processing).value(), std::nullopt);
}

}  // namespace
}  // namespace corvane::brain_brief_commands_test
