// The hand-off commands and entry points through the real command table on a
// fresh data folder: what the page is answered, which events it gets, when
// the executor is woken, and what the library holds afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "agent_test_app.hpp"
#include "corvane/commands/agent_profiles.hpp"
#include "corvane/commands/agents.hpp"
#include "corvane/commands/executor_handle.hpp"
#include "corvane/commands/identity_changed.hpp"
#include "corvane/shell/state.hpp"
#include "file_text.hpp"
#include "qarn_core/repo/agents.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_support/text.hpp"

namespace corvane::testing::agent_commands_test {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class CountingExecutor final : public commands::agents::ExecutorHandle {
 public:
  void poke() override { ++pokes; }
  std::atomic<int> pokes{0};
};

class AgentCommands : public AgentTestApp {
 protected:
  void SetUp() override {
    AgentTestApp::SetUp();
    if (HasFatalFailure()) return;
    {
      std::lock_guard lock(state_->settings_cell->mutex);
      auto& settings = state_->settings_cell->value;
      settings.device_name = "Desk";
      settings.device_class = qarn_core::settings::DeviceClass::Laptop;
      settings.agents.push_back({.name = "Claude Code", .engine = qarn_core::agent_profile::ClaudeCli{}});
    }
    sql("UPDATE collections SET agent_name = NULL; UPDATE collections SET agent_name = 'Claude Code' "
        "WHERE id = 'col_work'");
    app_.states().manage<commands::agents::ExecutorHandle>(executor_);
  }

  void sql(std::string_view script) {
    auto ran = state_->db->with_conn([&](qarn_core::Conn& conn) { return conn.exec_script(script); });
    ASSERT_TRUE(ran) << ran.error().debug();
  }

  std::int64_t number(const std::string& query) {
    auto value = state_->db->with_conn([&](qarn_core::Conn& conn) { return conn.query_int64(query); });
    EXPECT_TRUE(value) << value.error().debug();
    return value.value_or(-1);
  }

  // A meeting recorded here in "Work", in `status`.
  std::string meeting(qarn_core::repo::Status status = qarn_core::repo::Status::ready,
                      std::optional<std::string> collection = "col_work") {
    const qarn_core::repo::MeetingRepo meetings(*state_->db);
    auto made = meetings.create({.title = "Call", .started_at = 1, .origin_device = "Desk", .collection_id = collection});
    EXPECT_TRUE(made) << made.error().debug();
    EXPECT_TRUE(meetings.set_status(made->id, status, std::nullopt));
    return made->id;
  }

  qarn_core::repo::HandoffJob job(const std::string& meeting_id, std::string_view state) {
    auto made = qarn_core::repo::HandoffRepo(*state_->db)
                    .create_once({.meeting_id = meeting_id, .kind = qarn_core::repo::HandoffKind::handoff,
                                  .agent_name = "Claude Code", .executor = qarn_core::repo::Executor::laptop},
                                 "handoff:" + meeting_id);
    EXPECT_TRUE(made) << made.error().debug();
    auto moved = state_->db->with_conn([&](qarn_core::Conn& conn) {
      return conn.execute("UPDATE handoff_jobs SET state = ?2 WHERE id = ?1", {made->job.id, std::string(state)});
    });
    EXPECT_TRUE(moved);
    return made->job;
  }

  std::vector<std::string> updated() const {
    std::vector<std::string> ids;
    for (const auto& [name, payload] : app_.events())
      if (name == "meeting://updated") ids.push_back(json::parse(payload).value("id", ""));
    return ids;
  }

  // Waits for detached work on the blocking pool to show in the library.
  bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 200; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return done();
  }

  std::shared_ptr<CountingExecutor> executor_ = std::make_shared<CountingExecutor>();
};

TEST_F(AgentCommands, SendNowReadiesTheHandOffAndAnnouncesTheMeetingUpperCased) {
  const auto processing = meeting(qarn_core::repo::Status::processing);
  EXPECT_EQ(refused("send_now", {{"meetingId", processing}}),
            "This meeting is not transcribed yet, so it cannot be sent.");
  EXPECT_EQ(refused("send_now", {{"meetingId", "not-an-id"}}), "That request could not be understood.");
  EXPECT_EQ(executor_->pokes, 0);
  EXPECT_TRUE(updated().empty());

  const auto id = meeting();
  std::string lower = qarn_support::ascii_lower(id);
  const json sent = value("send_now", {{"meetingId", "  " + lower + " "}});
  EXPECT_EQ(sent["state"], "ready");
  EXPECT_EQ(sent["agentName"], "Claude Code");
  EXPECT_EQ(sent.begin().key(), "jobId");
  EXPECT_EQ(executor_->pokes, 1);
  EXPECT_EQ(updated(), std::vector<std::string>{id});

  // A meeting that goes to no agent answers null, and still wakes and tells.
  const auto nowhere = meeting(qarn_core::repo::Status::ready, "col_personal");
  EXPECT_EQ(value("send_now", {{"meetingId", nowhere}}), json(nullptr));
  EXPECT_EQ(executor_->pokes, 2);
  EXPECT_EQ(updated().back(), nowhere);
}

TEST_F(AgentCommands, RetryMovesOnlyAFailedHandOffAndWakesTheExecutorOnlyThen) {
  const auto id = meeting();
  const auto done = job(id, "done");
  EXPECT_EQ(refused("retry_handoff", {{"jobId", done.id}}), "Only a hand-off that failed can be tried again.");
  EXPECT_EQ(refused("retry_handoff", {{"jobId", "01J00000000000000000000000"}}),
            "That meeting or hand-off no longer exists.");
  EXPECT_EQ(executor_->pokes, 0);

  sql("UPDATE handoff_jobs SET state = 'failed'");
  const json retried = value("retry_handoff", {{"jobId", done.id}});
  EXPECT_EQ(retried, (json{{"jobId", done.id}, {"state", "ready"}, {"agentName", "Claude Code"}}));
  EXPECT_EQ(executor_->pokes, 1);
  EXPECT_TRUE(updated().empty());
}

TEST_F(AgentCommands, ReceiptAndRunsOfAMeeting) {
  const auto id = meeting();
  EXPECT_EQ(value("get_receipt", {{"meetingId", id}}), json(nullptr));
  EXPECT_EQ(refused("get_receipt", {{"meetingId", id + "X"}}), "That request could not be understood.");
  EXPECT_EQ(value("list_agent_runs", {{"meetingId", id}}), json::array());

  const auto done = job(id, "done");
  sql("INSERT INTO agent_actions (id, meeting_id, kind, ref, created_at) VALUES ('a1', '" + id +
      "', 'other', 'job:" + done.id + "', 5), ('a2', '" + id + "', 'todo', NULL, 6);"
      "INSERT INTO agent_runs (id, job_id, device, started_at, status, session_id, exit_code, cost_usd, log_tail) "
      "VALUES ('r1', '" + done.id + "', 'Desk', 10, 'ok', 'secret-session', 0, 0.25, 'all done')");
  const json receipt = value("get_receipt", {{"meetingId", id}});
  EXPECT_EQ(receipt["jobId"], done.id);
  EXPECT_EQ(receipt["counts"]["other"], 0);
  EXPECT_EQ(receipt["counts"]["todo"], 1);
  EXPECT_EQ(receipt["actions"].size(), 2u);

  const json runs = value("list_agent_runs", {{"meetingId", id}});
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].dump(),
            R"({"id":"r1","jobId":")" + done.id +
                R"(","device":"Desk","agentName":null,"engine":null,"startedAt":10,"endedAt":null,"status":"ok",)"
                R"("exitCode":0,"costUsd":0.25,"logTail":"all done"})");
  EXPECT_THAT(runs.dump(), ::testing::Not(HasSubstr("secret-session")));
}

TEST(AgentErrorSentences, EachKindOfFailureHasItsSentence) {
  using qarn_core::Error;
  const std::vector<std::pair<Error, std::string>> cases = {
      {Error::not_found("meeting 01"), "That meeting or hand-off no longer exists."},
      {Error::invalid("Only a hand-off that failed can be tried again."),
       "Only a hand-off that failed can be tried again."},
      {Error::invalid("This meeting is not transcribed yet, so it cannot be sent."),
       "This meeting is not transcribed yet, so it cannot be sent."},
      {Error::invalid("a hand-off job cannot move from `done` to `ready`"), "That change could not be made."},
      {Error::sqlite(5, 5, "database is locked"), "The meeting database could not be read or written."},
  };
  for (const auto& [error, sentence] : cases) EXPECT_EQ(commands::agents::agent_error(error), sentence);
}

TEST(AgentCheckRefusal, OnlyAgentProgramsAreRefusedInRestrictedMode) {
  qarn_core::settings::Settings settings;
  const qarn_core::agent_profile::AgentProfile cli{.name = "C", .engine = qarn_core::agent_profile::ClaudeCli{}};
  const qarn_core::agent_profile::AgentProfile api{.name = "A", .engine = qarn_core::agent_profile::Api{}};
  EXPECT_EQ(commands::agents::work_pc_refusal(settings, cli), std::nullopt);
  settings.work_pc_mode = true;
  EXPECT_EQ(commands::agents::work_pc_refusal(settings, api), std::nullopt);
  EXPECT_EQ(commands::agents::work_pc_refusal(settings, cli),
            (commands::agents::AgentCheck{.ok = false,
                                          .status = "refused",
                                          .message = "Restricted mode is on, so the app does not start agent programs. "
                                                     "Your agent can pick this up through the meeting tools."}));
}

TEST_F(AgentCommands, AFinishedMeetingAndANamingFileTheirJobsInTheBackground) {
  const auto id = meeting();
  ASSERT_TRUE(qarn_core::repo::MeetingRepo(*state_->db).set_finished(id, 1'000));
  commands::agents::meeting_ready(app_, id);
  ASSERT_TRUE(eventually([&] { return executor_->pokes == 1; }));
  EXPECT_EQ(number("SELECT count(*) FROM handoff_jobs WHERE kind = 'handoff' AND agent_name = 'Claude Code'"), 1);
  EXPECT_EQ(number("SELECT count(*) FROM handoff_due"), 0);

  sql("UPDATE handoff_jobs SET state = 'done';"
      "INSERT INTO people (id, name, color_idx) VALUES ('p1', 'Ann Lee', 2);"
      "INSERT INTO identity_changes (id, from_label, to_person_id, meeting_ids, created_at) "
      "VALUES ('ic1', 'Speaker 2', 'p1', '[\"" + id + "\"]', 1)");
  commands::agents::register_naming_hand_offs(app_);
  commands::agents::identity_changed(app_, {qarn_core::naming::AnswerOutcome::Skipped{}});
  commands::agents::identity_changed(
      app_, {qarn_core::naming::AnswerOutcome::Named{.person_id = "p1", .meeting_ids = {id}}});
  ASSERT_TRUE(eventually([&] { return executor_->pokes == 2; }));
  EXPECT_EQ(number("SELECT count(*) FROM handoff_jobs WHERE kind = 'correction' AND state = 'ready'"), 1);
}

}  // namespace corvane::testing::agent_commands_test
