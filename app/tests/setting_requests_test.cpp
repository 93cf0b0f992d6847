// Assistants' setting requests in the desktop program: the queue's expiry,
// the worker tick on the change poller, the review list and the person's
// answers, on a library opened as the back-end start opens it. Rows are
// written with the sqlite3 shell, as another process would write them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "agent_test_app.hpp"
#include "corvane/agent_settings/agent_settings.hpp"
#include "corvane/agent_settings/apply.hpp"
#include "corvane/entry/table.hpp"
#include "corvane/shell/events.hpp"
#include "corvane/sync/sync_handle.hpp"
#include "qarn_agent/brain/settings.hpp"
#include "qarn_agent/brain/settings_changes.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_mcp/settings/registry.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_support/blocking.hpp"
#include "qarn_sync/config.hpp"
#include "qarn_sync/selection.hpp"
#include "sqlite_shell.hpp"
#include "run_within.hpp"

namespace corvane::testing {
namespace setting_requests_app_test {

namespace as = agent_settings;
using ::testing::HasSubstr;

constexpr std::int64_t kNow = 1'800'000'000'000;
constexpr std::int64_t kWeek = 7LL * 24 * 60 * 60 * 1000;

// One row as another process writes it; texts are SQL literals, "NULL"
// included.
struct RowSpec {
  std::string id;
  std::string key;
  std::string value;  // JSON text, or anything for a broken row
  std::string state = "pending";
  std::int64_t created_at = kNow - 1000;
  std::int64_t expires_at = kNow + kWeek;
  std::string target = "NULL";
  std::string old_value = "NULL";
  std::string decided_at = "NULL";
  std::string note = "NULL";
  std::string request_class = "ask";
};

std::string sql_text(std::string_view text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

class SettingRequests : public AgentTestApp {
 protected:
  void SetUp() override {
    AgentTestApp::SetUp();
    if (HasFatalFailure()) return;
    // A tick after the first: the first only expires.
    as::tick_count().store(1);
    as::last_count().store(-1);
  }

  std::string sql(const std::string& text) { return qarn_test::sqlite_shell(state_->db_path, text); }

  // Inserts the rows, each with a receipt "A-<id>" reading "asked".
  void insert(const std::vector<RowSpec>& rows) {
    std::string script;
    for (const auto& r : rows) {
      script += "INSERT INTO agent_actions (id, kind, description, created_at, created_by) VALUES (" +
                sql_text("A-" + r.id) + ", 'other', 'asked', 0, 'claude');\n";
      script += "INSERT INTO setting_requests (id, created_at, agent, key, target, value, old_value, class, state, "
                "expires_at, decided_at, note, action_id) VALUES (" +
                sql_text(r.id) + ", " + std::to_string(r.created_at) + ", 'claude', " + sql_text(r.key) + ", " +
                r.target + ", " + sql_text(r.value) + ", " + r.old_value + ", " + sql_text(r.request_class) + ", " +
                sql_text(r.state) + ", " + std::to_string(r.expires_at) + ", " + r.decided_at + ", " + r.note + ", " +
                sql_text("A-" + r.id) + ");\n";
    }
    sql(script);
  }

  // "state|note" of the request.
  std::string state_of(const std::string& id) {
    auto out = sql("SELECT state || '|' || IFNULL(note, '') FROM setting_requests WHERE id = " + sql_text(id) + ";");
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  std::string receipt_of(const std::string& id) {
    auto out = sql("SELECT description FROM agent_actions WHERE id = " + sql_text("A-" + id) + ";");
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // The payloads of one event, in the order they were sent.
  std::vector<std::string> sent(std::string_view event) {
    std::vector<std::string> payloads;
    for (const auto& [name, payload] : app_.events())
      if (name == event) payloads.push_back(payload);
    return payloads;
  }

  // A connection of its own, as the change poller has.
  std::shared_ptr<qarn_core::Db> poller_db() {
    auto db = qarn_core::Db::open(state_->db_path);
    EXPECT_TRUE(db) << db.error().debug();
    return std::make_shared<qarn_core::Db>(std::move(*db));
  }

  json answer(const std::string& id, bool approve) {
    return call("answer_setting_request", {{"id", id}, {"approve", approve}});
  }
};

TEST_F(SettingRequests, ExpiryKeepsTheBoundaryAndClosesWhatIsDue) {
  insert({
      {.id = "q-edge", .key = "appearance.theme", .value = "\"dark\"", .state = "queued", .expires_at = kNow,
       .request_class = "free"},
      {.id = "p-edge", .key = "restricted_mode", .value = "true", .expires_at = kNow},
      {.id = "p-late", .key = "restricted_mode", .value = "true", .expires_at = kNow - 1},
      {.id = "p-noted", .key = "start_at_login", .value = "true", .expires_at = kNow - 1, .note = "'Kept.'"},
      {.id = "a-old", .key = "appearance.theme", .value = "\"dark\"", .state = "approved",
       .created_at = kNow - 61'000},
      {.id = "a-new", .key = "appearance.theme", .value = "\"light\"", .state = "approved",
       .created_at = kNow - 59'000},
  });
  const auto& db = *state_->db;
  ASSERT_TRUE(as::expire(db, kNow, false));

  EXPECT_EQ(state_of("q-edge"), "queued|");
  EXPECT_EQ(state_of("p-edge"), "pending|");
  EXPECT_EQ(state_of("p-late"), std::string("expired|") + std::string(as::kExpiredNote));
  EXPECT_EQ(state_of("p-noted"), "expired|Kept.");
  EXPECT_EQ(state_of("a-old"), std::string("failed|") + std::string(as::kUnfinishedNote));
  EXPECT_EQ(state_of("a-new"), "approved|");
  EXPECT_EQ(as::open_count(db, kNow), 1);
  EXPECT_THAT(receipt_of("p-late"), HasSubstr("It expired."));
  EXPECT_THAT(receipt_of("a-old"),
              HasSubstr(std::string("It could not be applied: ") + std::string(as::kUnfinishedNote)));
  EXPECT_EQ(receipt_of("q-edge"), "asked");

  // A second expiry finds nothing to change and rewrites no receipt.
  const std::string before = sql("SELECT * FROM setting_requests ORDER BY id;");
  sql("UPDATE agent_actions SET description = 'untouched';");
  ASSERT_TRUE(as::expire(db, kNow, false));
  EXPECT_EQ(sql("SELECT * FROM setting_requests ORDER BY id;"), before);
  EXPECT_EQ(sql("SELECT DISTINCT description FROM agent_actions;"), "untouched\n");
}

TEST_F(SettingRequests, RestrictedModeClosesPendingRequestsButNotQueuedOnes) {
  insert({
      {.id = "pending", .key = "start_at_login", .value = "true"},
      {.id = "queued", .key = "appearance.theme", .value = "\"dark\"", .state = "queued", .request_class = "free"},
  });
  ASSERT_TRUE(as::expire(*state_->db, kNow, true));
  EXPECT_EQ(state_of("pending"), std::string("expired|") + std::string(as::kRestrictedNote));
  EXPECT_EQ(state_of("queued"), "queued|");
  EXPECT_THAT(receipt_of("pending"), HasSubstr("It was closed because Restricted mode is on."));
}

TEST_F(SettingRequests, ARequestWrittenBeforeStartIsAppliedByTheSecondTick) {
  as::tick_count().store(0);
  insert({{.id = "theme", .key = "appearance.theme", .value = "\"midnight\"", .state = "queued",
           .created_at = qarn_core::now_ms() - 5000, .expires_at = qarn_core::now_ms() + kWeek,
           .request_class = "free"}});
  int polls = 0;
  std::string after_first;
  std::vector<std::string> applied_after_first;
  events::run_poller(
      app_, state_->db_path,
      [&] {
        if (++polls == 1) {
          after_first = state_of("theme");
          applied_after_first = sent(as::kAppliedEvent);
        }
        return polls < 2;
      },
      as::tick);

  EXPECT_EQ(after_first, "queued|");
  EXPECT_THAT(applied_after_first, ::testing::IsEmpty());
  EXPECT_EQ(state_of("theme"), "applied|");
  EXPECT_EQ(state_->settings().theme_variant, "midnight");
  EXPECT_THAT(file_text(state_->settings_path), HasSubstr("midnight"));
  EXPECT_THAT(sent(as::kAppliedEvent), ::testing::ElementsAre(R"({"keys":["appearance.theme"]})"));
  // The first count goes out at once, even at 0; the same count is not sent again.
  EXPECT_THAT(sent(as::kRequestsEvent), ::testing::ElementsAre(R"({"pending":0})"));
  EXPECT_THAT(receipt_of("theme"), HasSubstr("Midnight"));
}

TEST_F(SettingRequests, TheWorkerHandsAskFirstChangesToThePersonAndFailsUnreadableOnes) {
  const std::int64_t now = qarn_core::now_ms();
  const std::string replacing = R"({"id":"custom-weekly","instructions":"Owners.","name":"Weekly"})";
  insert({
      {.id = "r1", .key = "summaries.template", .value = replacing, .state = "queued", .created_at = now - 3000,
       .expires_at = now + kWeek, .request_class = "free"},
      {.id = "r2", .key = "appearance.theme", .value = "not json", .state = "queued", .created_at = now - 2000,
       .expires_at = now + kWeek, .request_class = "free"},
  });
  auto db = poller_db();
  as::tick(app_, *db);
  EXPECT_EQ(sql("SELECT state, class, decided_at IS NULL FROM setting_requests WHERE id = 'r1';"), "pending|ask|1\n");
  EXPECT_EQ(state_of("r2"), std::string("failed|") + std::string(as::kNoSuchSetting));
  EXPECT_THAT(sent(as::kRequestsEvent), ::testing::ElementsAre(R"({"pending":1})"));
  EXPECT_THAT(sent(as::kAppliedEvent), ::testing::IsEmpty());

  // With Restricted mode on, such a request closes instead.
  state_->settings_cell->value.work_pc_mode = true;
  insert({{.id = "r3", .key = "summaries.template", .value = replacing, .state = "queued",
           .created_at = now - 1000, .expires_at = now + kWeek, .request_class = "free"}});
  as::tick(app_, *db);
  EXPECT_EQ(sql("SELECT state, class, note FROM setting_requests WHERE id = 'r3';"),
            "expired|ask|" + std::string(as::kRestrictedNote) + "\n");
}

TEST_F(SettingRequests, ADatabaseErrorOnTheThirdOfFiveLeavesTheRestQueuedAndAnnouncesNothing) {
  const std::int64_t now = qarn_core::now_ms();
  std::vector<RowSpec> rows;
  const char* themes[] = {"light", "dark", "paper", "slate", "bright"};
  for (int i = 0; i < 5; ++i)
    rows.push_back({.id = "r" + std::to_string(i + 1), .key = "appearance.theme",
                    .value = std::string("\"") + themes[i] + "\"", .state = "queued", .created_at = now - 5000 + i,
                    .expires_at = now + kWeek, .request_class = "free"});
  insert(rows);
  sql("CREATE TRIGGER refuse_third BEFORE UPDATE OF state ON setting_requests "
      "WHEN NEW.id = 'r3' AND NEW.state = 'applied' BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  auto db = poller_db();
  as::tick(app_, *db);
  EXPECT_EQ(sql("SELECT id || ' ' || state FROM setting_requests ORDER BY id;"),
            "r1 applied\nr2 applied\nr3 approved\nr4 queued\nr5 queued\n");
  EXPECT_THAT(sent(as::kAppliedEvent), ::testing::IsEmpty());
}

TEST_F(SettingRequests, ApprovingRestrictedModeSetsItAndTheReceiptSaysSo) {
  qarn_mcp::store::CoreStore store(state_->db, state_->data_dir);
  auto asked = store.request_setting("claude", {.key = "restricted_mode", .target = std::nullopt, .value = true});
  ASSERT_TRUE(asked) << asked.error().message();
  ASSERT_EQ(asked->state, "pending");
  const std::string id = asked->id;

  auto db = poller_db();
  as::tick(app_, *db);
  EXPECT_THAT(sent(as::kRequestsEvent), ::testing::ElementsAre(R"({"pending":1})"));

  const json listed = value("list_setting_requests", json::object());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["label"], "Restricted mode");
  EXPECT_EQ(listed[0]["currentText"], "off");
  EXPECT_EQ(listed[0]["newText"], "on");

  const json approved = answer(id, true);
  ASSERT_TRUE(approved["ok"]) << approved.dump();
  EXPECT_EQ(approved["value"]["state"], "applied");
  EXPECT_TRUE(state_->settings().work_pc_mode);
  EXPECT_THAT(file_text(state_->settings_path), HasSubstr("\"work_pc_mode\": true"));
  EXPECT_THAT(sql("SELECT a.description FROM agent_actions a JOIN setting_requests r ON a.id = r.action_id;"),
              HasSubstr("The person approved it."));
  EXPECT_EQ(sent(as::kRequestsEvent).back(), R"({"pending":0})");
  EXPECT_THAT(sent(as::kAppliedEvent), ::testing::ElementsAre(R"({"keys":["restricted_mode"]})"));

  EXPECT_EQ(refused("answer_setting_request", {{"id", id}, {"approve", false}}), std::string(as::kNoLongerWaiting));
}

TEST_F(SettingRequests, DecliningAndRestrictedApprovals) {
  insert({
      {.id = "declined", .key = "restricted_mode", .value = "true"},
      {.id = "ask-first", .key = "start_at_login", .value = "true"},
      {.id = "free", .key = "transcription.vocabulary", .value = R"(["Orvek"])"},
  });
  EXPECT_EQ(value("answer_setting_request", {{"id", " declined "}, {"approve", false}})["state"], "declined");
  EXPECT_THAT(receipt_of("declined"), HasSubstr("The person declined it."));

  // Restricted mode closes an ask-first approval but applies a free one.
  state_->settings_cell->value.work_pc_mode = true;
  EXPECT_EQ(value("answer_setting_request", {{"id", "ask-first"}, {"approve", true}})["note"],
            std::string(as::kRestrictedNote));
  EXPECT_EQ(value("answer_setting_request", {{"id", "free"}, {"approve", true}})["state"], "applied");
  EXPECT_EQ(state_->settings().lexicon, std::vector<std::string>{"Orvek"});
}

TEST_F(SettingRequests, TheListFailsWhatItCannotShowAndWordsWhatItShows) {
  insert({
      {.id = "b-template", .key = "summaries.template", .value = R"({"instructions":"Owners.","name":"Weekly"})",
       .created_at = kNow},
      {.id = "a-template", .key = "summaries.template", .value = R"({"instructions":"Risks.","name":"Risks"})",
       .created_at = kNow},
      {.id = "unknown", .key = "audio.volume", .value = "3"},
      {.id = "broken", .key = "appearance.theme", .value = "{not json"},
      {.id = "old-only", .key = "assistant.model", .value = "\"opus\"", .target = "'Ghost'",
       .old_value = "'\"sonnet\"'"},
      {.id = "expired", .key = "restricted_mode", .value = "true", .expires_at = qarn_core::now_ms() - 1},
  });
  const json listed = value("list_setting_requests", json::object());
  std::vector<std::string> ids;
  for (const auto& view : listed) ids.push_back(view["id"]);
  EXPECT_THAT(ids, ::testing::ElementsAre("old-only", "a-template", "b-template"));
  EXPECT_EQ(listed[1]["currentText"], std::string(as::kAddsTemplate));
  EXPECT_EQ(listed[1]["exactValue"], "Risks\n\nRisks.");
  EXPECT_EQ(listed[1]["syncsNote"], std::string(as::kSyncsNote));
  EXPECT_EQ(listed[0]["currentText"], "sonnet");
  EXPECT_EQ(listed[0]["target"], "Ghost");

  EXPECT_EQ(state_of("unknown"), "failed|" + qarn_mcp::settings_registry::unknown_key_message("audio.volume"));
  EXPECT_EQ(state_of("broken"), std::string("failed|") + std::string(as::kNoSuchSetting));
  EXPECT_EQ(state_of("expired"), std::string("expired|") + std::string(as::kExpiredNote));
}

TEST_F(SettingRequests, ApprovedChangesAreCheckedAgainstWhatChangedSince) {
  namespace brain = qarn_agent::brain::settings;
  ASSERT_TRUE(brain::save_template_in(state_->data_dir, std::nullopt, "Weekly", "Decisions."));
  const std::string id = brain::load(state_->data_dir).custom_templates.at(0).id;
  const std::string pinned = R"({"id":")" + id + R"(","instructions":"Decisions.","name":"Weekly"})";
  const std::string asked = R"({"id":")" + id + R"(","instructions":"Owners.","name":"Weekly"})";
  insert({{.id = "edited", .key = "summaries.template", .value = asked, .old_value = sql_text(pinned)}});
  ASSERT_TRUE(brain::save_template_in(state_->data_dir, id, "Weekly", "Changed by hand."));
  const json failed = value("answer_setting_request", {{"id", "edited"}, {"approve", true}});
  EXPECT_EQ(failed["state"], "failed");
  EXPECT_EQ(failed["note"], std::string(as::kTemplateChanged));
  EXPECT_EQ(brain::load(state_->data_dir).custom_templates.at(0).instructions, "Changed by hand.");

  // Unchanged since the assistant saw it, the replacement goes through.
  const std::string seen = R"({"id":")" + id + R"(","instructions":"Changed by hand.","name":"Weekly"})";
  insert({{.id = "unchanged", .key = "summaries.template", .value = asked, .old_value = sql_text(seen)}});
  EXPECT_EQ(value("answer_setting_request", {{"id", "unchanged"}, {"approve", true}})["state"], "applied");
  EXPECT_EQ(brain::load(state_->data_dir).custom_templates.at(0).instructions, "Owners.");

  // An API assistant runs no program, so it has no effort; none is fine.
  {
    std::lock_guard lock(state_->settings_cell->mutex);
    state_->settings_cell->value.agents.push_back(
        {.name = "Writer", .engine = qarn_core::agent_profile::Api{}, .model = "claude-opus-4-1"});
  }
  insert({{.id = "effort", .key = "assistant.effort", .value = "\"high\"", .target = "'writer'"},
          {.id = "no-effort", .key = "assistant.effort", .value = "null", .target = "'Writer'"}});
  const json refused_effort = value("answer_setting_request", {{"id", "effort"}, {"approve", true}});
  EXPECT_EQ(refused_effort["state"], "failed");
  EXPECT_EQ(refused_effort["note"], std::string(as::kNoEffort));
  EXPECT_EQ(value("answer_setting_request", {{"id", "no-effort"}, {"approve", true}})["state"], "applied");
}

TEST_F(SettingRequests, ApprovalsFinishWhileTheBlockingPoolIsFull) {
  constexpr int kAnswers = 9;
  std::vector<RowSpec> rows;
  for (int i = 0; i < kAnswers; ++i)
    rows.push_back({.id = "r" + std::to_string(i), .key = "updates.auto_install", .value = i % 2 ? "true" : "false"});
  insert(rows);

  // Every pool thread is busy when the answers arrive, and each answer's
  // change needs the pool itself.
  std::atomic<bool> release{false};
  std::atomic<int> busy{0};
  for (int i = 0; i < 8; ++i)
    boost::asio::post(qarn_support::blocking_pool(), [&] {
      ++busy;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
  while (busy < 8) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  const commands::Dispatcher dispatcher(commands::command_table());
  std::vector<std::promise<commands::Answer>> answers(kAnswers);
  for (int i = 0; i < kAnswers; ++i) {
    const json args = {{"id", "r" + std::to_string(i)}, {"approve", true}};
    dispatcher.dispatch(app_, "answer_setting_request", args.dump(),
                        [&answers, i](commands::Answer a) { answers[i].set_value(std::move(a)); });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  release = true;
  for (auto& answer : answers) {
    auto future = answer.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const auto got = qarn_test::get_within(future, "a command's answer");
    EXPECT_TRUE(got.ok) << got.json;
    EXPECT_THAT(got.json, HasSubstr("\"state\":\"applied\""));
  }
}

TEST_F(SettingRequests, SyncChangesGoThroughTheSyncHandleOfTheRun) {
  namespace sync = commands::sync;
  insert({{.id = "no-handle", .key = "sync.include.history", .value = "false"}});
  const json refused_change = value("answer_setting_request", {{"id", "no-handle"}, {"approve", true}});
  EXPECT_EQ(refused_change["state"], "failed");
  EXPECT_EQ(refused_change["note"], std::string(as::kSyncUnavailable));

  auto sync_db = poller_db();
  auto handle = sync::SyncHandle::make(sync_db, state_->data_dir, std::make_shared<sync::SwitchLease>());
  app_.states().manage(handle);
  handle->start_saved();
  const auto selection = [&] { return qarn_sync::selection::load(*sync_db).value_or(qarn_sync::Selection{}); };

  // Turning a category off is free: the worker applies it.
  const std::int64_t now = qarn_core::now_ms();
  insert({{.id = "history-off", .key = "sync.include.history", .value = "false", .state = "queued",
           .created_at = now - 2000, .expires_at = now + kWeek, .request_class = "free"},
          {.id = "voiceprints-off", .key = "sync.include.voiceprints", .value = "false", .state = "queued",
           .created_at = now - 1000, .expires_at = now + kWeek, .request_class = "free"}});
  auto db = poller_db();
  as::tick(app_, *db);
  EXPECT_EQ(state_of("history-off"), "applied|");
  EXPECT_EQ(state_of("voiceprints-off"), "applied|");
  EXPECT_EQ(selection(), (qarn_sync::Selection{.voiceprints = false, .settings = true, .history = false}));
  EXPECT_THAT(sent(as::kAppliedEvent),
              ::testing::ElementsAre(R"({"keys":["sync.include.history","sync.include.voiceprints"]})"));

  // Turning one on, the recordings mode, a sync folder and leaving it again
  // wait for the person.
  const TempDir drive;
  insert({{.id = "voiceprints-on", .key = "sync.include.voiceprints", .value = "true"},
          {.id = "auto", .key = "sync.recordings_mode", .value = "\"auto\""},
          {.id = "folder", .key = "sync.connect_folder", .value = json(drive.path().string()).dump()},
          {.id = "leave", .key = "sync.disconnect", .value = "true"}});
  EXPECT_EQ(value("answer_setting_request", {{"id", "voiceprints-on"}, {"approve", true}})["state"], "applied");
  EXPECT_EQ(selection(), (qarn_sync::Selection{.voiceprints = true, .settings = true, .history = false}));
  EXPECT_EQ(value("answer_setting_request", {{"id", "auto"}, {"approve", true}})["state"], "applied");
  EXPECT_EQ(qarn_sync::selection::recordings_mode(*sync_db), qarn_sync::RecordingsMode::Auto);

  const json connected = value("answer_setting_request", {{"id", "folder"}, {"approve", true}});
  EXPECT_EQ(connected["state"], "applied") << connected.dump();
  EXPECT_EQ(connected["note"], std::string(as::kSyncStartedNote));
  const auto parts = handle->running_parts();
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->first.method, qarn_sync::SyncMethod::folder);
  EXPECT_EQ(std::filesystem::path(parts->first.relay_url).parent_path(), drive.path());

  EXPECT_EQ(value("answer_setting_request", {{"id", "leave"}, {"approve", true}})["state"], "applied");
  EXPECT_EQ(handle->running_parts(), std::nullopt);
  const auto saved = qarn_sync::SyncConfig::load(state_->data_dir, *sync_db);
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_FALSE(saved->has_value());
  handle->stop(sync::kQuitStopLimit);
}

TEST(SettingRequestValues, ExactValuesWriteEveryKindOut) {
  const auto& entry = *qarn_mcp::settings_registry::entry("transcription.vocabulary");
  struct Case {
    nlohmann::json value;
    std::string exact;
  };
  const std::vector<Case> cases = {
      {nlohmann::json::array({"a", 1}), "a, 1"},
      {nlohmann::json{{"name", "N"}}, "N\n\n"},
      {nlohmann::json(3), "3"},
      {nlohmann::json("word"), "word"},
  };
  for (const auto& c : cases) EXPECT_EQ(as::exact_value(entry, c.value), c.exact) << c.value.dump();
}

}  // namespace setting_requests_app_test
}  // namespace corvane::testing
