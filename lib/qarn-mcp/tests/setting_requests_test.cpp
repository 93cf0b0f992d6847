#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "qarn_core/db/db.hpp"
#include "qarn_core/settings/settings.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_mcp/settings/registry.hpp"
#include "qarn_mcp/store/store.hpp"
#include "temp_dir.hpp"

namespace qarn_mcp::store {
namespace setting_requests_test {

using nlohmann::json;
using qarn_test::TempDir;
namespace registry = qarn_mcp::settings_registry;

constexpr std::int64_t kStart = 1'800'000'000'000;
constexpr std::int64_t kWeek = 604'800'000;

void write_file(const std::filesystem::path& path, std::string_view text) { std::ofstream(path) << text; }

// A library in its own folder with a store on a hand-moved clock.
struct Library {
  TempDir dir{"qarn-setting-requests"};
  std::shared_ptr<qarn_core::Db> db;
  std::shared_ptr<qarn_core::ManualClock> clock = std::make_shared<qarn_core::ManualClock>(kStart);

  Library() {
    auto opened = qarn_core::Db::open(dir / "corvane.db");
    if (!opened) throw std::runtime_error(opened.error().message());
    db = std::make_shared<qarn_core::Db>(std::move(*opened));
  }

  CoreStore store() const { return CoreStore(db, dir.path()).with_clock(clock); }

  void save_settings(const qarn_core::settings::Settings& settings) const {
    auto saved = settings.save(dir / "settings.json");
    if (!saved) throw std::runtime_error(saved.error().message());
  }

  void sql(std::string_view statement, qarn_core::Params params = {}) const {
    auto done = db->with_conn([&](qarn_core::Conn& conn) { return conn.execute(statement, params); });
    if (!done) throw std::runtime_error(done.error().message());
  }

  std::string state_of(const std::string& id) const {
    auto state = db->with_conn([&](qarn_core::Conn& conn) {
      return conn.query_opt_text("SELECT state FROM setting_requests WHERE id = ?1", {id});
    });
    return state && *state ? **state : "";
  }
};

qarn_core::settings::Settings open_settings() {
  auto settings = qarn_core::settings::Settings::first_run("", qarn_core::settings::DeviceClass::Other);
  settings.work_pc_mode = false;
  return settings;
}

NewSettingRequest theme_request(std::string theme, std::optional<json> old = json("dark")) {
  return {"appearance.theme", std::nullopt, std::move(theme), std::move(old)};
}

TEST(SettingValuesSnapshot, WithoutSettingsFileIsRestrictedAndUsesDefaults) {
  Library library;
  auto values = library.store().setting_values();
  ASSERT_TRUE(values) << values.error().message();
  EXPECT_TRUE(values->restricted);
  EXPECT_FALSE(values->settings_read);
  EXPECT_TRUE(values->assistants.empty());
  ASSERT_EQ(values->collections.size(), 2U);
  EXPECT_EQ(values->collections[0].name, "Work");
  EXPECT_EQ(values->collections[1].name, "Personal");
  EXPECT_TRUE(values->templates.empty());
  EXPECT_EQ(values->default_template, "automatic");
  EXPECT_EQ(values->brain_folder, "off");
  EXPECT_EQ(values->recordings_mode, "off");
  EXPECT_EQ(values->models.transcription, "recommended");
  EXPECT_TRUE(values->include_voiceprints && values->include_settings && values->include_history);
  EXPECT_FALSE(values->include_recordings);
  EXPECT_EQ(values->current(*registry::entry("sync.disconnect"), std::nullopt), json(true));
  EXPECT_EQ(values->current(*registry::entry("sync.connect_folder"), std::nullopt), json(nullptr));
  EXPECT_FALSE(std::filesystem::exists(library.dir / "settings.json"));
}

TEST(SettingValuesSnapshot, ReadsEveryFileAndTheSyncState) {
  Library library;
  auto settings = open_settings();
  settings.theme = qarn_core::settings::Theme::Dark;
  settings.theme_variant = "midnight";
  settings.lexicon = {"Orvek", "Tallowby"};
  settings.engine = qarn_core::settings::EngineChoice::Onnx;
  settings.update_feed_dir = "/srv/updates";
  qarn_core::agent_profile::AgentProfile tovik;
  tovik.name = "Tovik";
  tovik.workdir = "/home/u/notes";
  tovik.model = "gpt-5";
  settings.agents = {tovik};
  library.save_settings(settings);
  write_file(library.dir / "brain.json",
             R"({"defaultTemplate": "custom-weekly", "folder": {"mode": "vault", "path": "/home/u/Vault"},
                 "customTemplates": [{"id": "custom-weekly", "name": "Weekly", "instructions": "Short."},
                                     {"id": "custom-x"}, {"name": "no id"}, 7]})");
  write_file(library.dir / "detect.json", R"({"start_at_login": true})");
  write_file(library.dir / "models.json", R"({"transcription": "parakeet-tdt-110m-int8", "dictation": "nope"})");
  library.sql(
      "INSERT INTO sync_state (key, value) VALUES ('enabled', '1'), ('recordings_mode', 'AUTO'), "
      "('select:history', '0'), ('select:settings', NULL), ('select:recordings', '1')");
  library.sql("UPDATE collections SET agent_name = 'Tovik' WHERE name = 'Work'");

  auto values = library.store().setting_values();
  ASSERT_TRUE(values) << values.error().message();
  EXPECT_FALSE(values->restricted);
  EXPECT_EQ(values->theme, "midnight");
  EXPECT_EQ(values->default_template, "custom-weekly");
  ASSERT_EQ(values->templates.size(), 1U);
  EXPECT_EQ(values->templates[0].instructions, "Short.");
  EXPECT_EQ(values->brain_folder, "/home/u/Vault");
  EXPECT_EQ(values->models.transcription, "parakeet-tdt-110m-int8");
  EXPECT_EQ(values->models.dictation, "recommended");
  EXPECT_EQ(values->sync_method, "self_hosted");
  EXPECT_EQ(values->recordings_mode, "off");
  EXPECT_TRUE(values->include_voiceprints);
  EXPECT_TRUE(values->include_settings);
  EXPECT_FALSE(values->include_history);
  EXPECT_TRUE(values->include_recordings);
  EXPECT_TRUE(values->start_at_login);

  auto current = [&](std::string_view key, std::optional<std::string_view> target = std::nullopt) {
    return values->current(*registry::entry(key), target);
  };
  EXPECT_EQ(current("transcription.vocabulary"), json({"Orvek", "Tallowby"}));
  EXPECT_EQ(current("assistant.workdir", "Tovik"), json("/home/u/notes"));
  EXPECT_EQ(current("assistant.model", "Tovik"), json("gpt-5"));
  EXPECT_EQ(current("assistant.effort", "Tovik"), json(nullptr));
  EXPECT_EQ(current("assistant.effort", "tovik"), std::nullopt);
  EXPECT_EQ(current("assistant.effort"), std::nullopt);
  EXPECT_EQ(current("collection.assistant", "Work"), json("Tovik"));
  EXPECT_EQ(current("collection.assistant", "Personal"), json(nullptr));
  EXPECT_EQ(current("summaries.template"), json(nullptr));
  EXPECT_EQ(current("summaries.template", "custom-weekly"),
            json({{"id", "custom-weekly"}, {"instructions", "Short."}, {"name", "Weekly"}}));
  EXPECT_EQ(current("summaries.template", "custom-none"), std::nullopt);
  EXPECT_EQ(current("sync.connect_folder"), json("self_hosted"));
  EXPECT_EQ(current("sync.disconnect"), json(false));
  EXPECT_EQ(current("updates.feed_folder"), json("/srv/updates"));
}

TEST(SettingRequests, FreeRequestIsQueuedWithItsReceiptAndWaitsForTheApp) {
  Library library;
  library.save_settings(open_settings());
  int sleeps = 0;
  auto store = library.store().with_apply_wait(std::chrono::seconds(6), [&](std::chrono::milliseconds pause) {
    ++sleeps;
    library.clock->advance(pause.count());
  });

  auto made = store.request_setting("claude", theme_request("midnight"));
  ASSERT_TRUE(made) << made.error().message();
  // Nobody applied it: the wait read the row 24 times and gave up.
  EXPECT_EQ(sleeps, 24);
  EXPECT_EQ(made->state, "queued");
  EXPECT_EQ(made->request_class, "free");
  EXPECT_EQ(made->old_value, "Dark");
  EXPECT_EQ(made->new_value, "Midnight");
  EXPECT_EQ(library.state_of(made->id), "queued");

  auto row = library.db->with_conn([&](qarn_core::Conn& conn) {
    return conn.query_one(
        "SELECT r.created_at, r.expires_at, r.value, r.old_value, r.class, a.description, a.ref, a.created_by, "
        "a.id = r.action_id FROM setting_requests r JOIN agent_actions a ON a.id = r.action_id WHERE r.id = ?1",
        {made->id}, [](const qarn_core::Row& r) {
          return std::tuple(r.int64(0), r.int64(1), r.text(2), r.text(3), r.text(4), r.text(5), r.text(6),
                            r.text(7), r.boolean(8));
        });
  });
  ASSERT_TRUE(row) << row.error().message();
  EXPECT_EQ(*row, std::tuple(kStart, kStart + kWeek, std::string("\"midnight\""), std::string("\"dark\""),
                             std::string("free"), std::string("Theme: Dark to Midnight."),
                             "settings_change:" + made->id, std::string("claude"), true));
}

TEST(SettingRequests, TheWaitEndsAtTheFirstReadAfterTheAppAppliedIt) {
  Library library;
  library.save_settings(open_settings());
  std::string applied_id;
  int sleeps = 0;
  auto store = library.store().with_apply_wait(std::chrono::seconds(6), [&](std::chrono::milliseconds pause) {
    library.clock->advance(pause.count());
    if (++sleeps == 3) library.sql("UPDATE setting_requests SET state = 'applied', decided_at = ?1", {kStart + 700});
  });
  auto made = store.request_setting("claude", theme_request("paper"));
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(sleeps, 3);
  EXPECT_EQ(made->state, "applied");
  EXPECT_EQ(made->decided_at, "2027-01-15T08:00:00.700Z");
}

TEST(SettingRequests, AppOnAnotherConnectionAppliesWhileTheToolWaits) {
  Library library;
  library.save_settings(open_settings());
  auto app = qarn_core::Db::open(library.dir / "corvane.db");
  ASSERT_TRUE(app);
  // The real clock and sleeps, as `corvane mcp` runs.
  auto store = CoreStore(library.db, library.dir.path()).with_apply_wait(std::chrono::seconds(6));

  std::atomic<bool> done = false;
  std::thread desktop([&] {
    while (!done) {
      auto changed = app->with_conn([](qarn_core::Conn& conn) {
        return conn.execute("UPDATE setting_requests SET state = 'applied' WHERE state = 'queued'");
      });
      if (changed && *changed > 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  const auto asked = std::chrono::steady_clock::now();
  auto made = store.request_setting("claude", theme_request("slate"));
  const auto waited = std::chrono::steady_clock::now() - asked;
  done = true;
  desktop.join();
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(made->state, "applied");
  EXPECT_LT(waited, std::chrono::seconds(5));
}

TEST(SettingRequests, OpenRequestsBlockDuplicatesAndAreCappedPerAgentUntilTheyExpire) {
  Library library;
  // Each request a millisecond after the one before, so newest first is one
  // order.
  library.clock->set(kStart);
  auto store = library.store();
  auto ask = [&](std::string_view agent, const NewSettingRequest& request) {
    library.clock->advance(1);
    return store.request_setting(agent, request);
  };
  const NewSettingRequest standup{"summaries.default_template", std::nullopt, "standup", json("automatic")};
  auto first = ask("claude", standup);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->state, "pending");
  EXPECT_EQ(first->request_class, "ask_first");

  auto again = ask("codex", standup);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), StoreError::invalid("A request to change Default summary template is already waiting."));
  auto targeted = ask("claude", {"assistant.effort", "Tovik", "high", std::nullopt});
  ASSERT_TRUE(targeted);
  auto targeted_again = ask("codex", {"assistant.effort", "Tovik", "low", std::nullopt});
  ASSERT_FALSE(targeted_again);
  EXPECT_EQ(targeted_again.error().message(), "A request to change Assistant effort for Tovik is already waiting.");

  for (std::string_view key : {"restricted_mode", "start_at_login", "updates.auto_install"})
    ASSERT_TRUE(ask("claude", {std::string(key), std::nullopt, true, std::nullopt}));
  auto sixth = ask("claude", {"sync.recordings_mode", std::nullopt, "auto", std::nullopt});
  ASSERT_FALSE(sixth);
  EXPECT_EQ(sixth.error(), StoreError::invalid("You already have 5 setting requests waiting. Wait for Orvek or the "
                                               "person to deal with them, or for them to expire."));
  EXPECT_TRUE(ask("codex", {"sync.recordings_mode", std::nullopt, "auto", std::nullopt}));

  library.clock->advance(kWeek + 1);
  auto shown = store.setting_requests("claude", 20);
  ASSERT_TRUE(shown);
  ASSERT_EQ(shown->size(), 5U);
  EXPECT_EQ(shown->back().id, first->id);
  EXPECT_EQ(shown->back().state, "expired");
  EXPECT_EQ(shown->back().note, "Nobody acted on this request within 7 days, so it expired.");
  EXPECT_EQ(library.state_of(first->id), "pending");

  auto later = store.request_setting("claude", standup);
  ASSERT_TRUE(later) << later.error().message();
  EXPECT_EQ(library.state_of(first->id), "expired");
  EXPECT_EQ(library.state_of(later->id), "pending");
}

TEST(SettingRequests, AreListedNewestFirstAndOutlastTheirKey) {
  Library library;
  library.sql(
      "INSERT INTO setting_requests (id, created_at, agent, key, target, value, old_value, class, state, "
      "expires_at, decided_at, note, action_id) VALUES "
      "('01A', 10, 'claude', 'appearance.font', NULL, '\"serif\"', NULL, 'ask', 'declined', 99, 20, 'No.', NULL), "
      "('01B', 10, 'claude', 'assistant.model', 'Tovik', 'null', 'not json', 'ask', 'approved', 99, NULL, NULL, "
      "'A1'), "
      "('01C', 5, 'claude', 'restricted_mode', NULL, 'true', 'false', 'ask', 'pending', 99, NULL, NULL, NULL), "
      "('01D', 50, 'codex', 'restricted_mode', NULL, 'true', 'false', 'ask', 'pending', 99, NULL, NULL, NULL)");
  library.clock->set(50);
  auto shown = library.store().setting_requests("claude", 2);
  ASSERT_TRUE(shown) << shown.error().message();
  ASSERT_EQ(shown->size(), 2U);
  const json newest = serialize((*shown)[0]);
  EXPECT_EQ(newest, json({{"action_id", "A1"},
                          {"by", "claude"},
                          {"class", "ask_first"},
                          {"created_at", "1970-01-01T00:00:00.010Z"},
                          {"expires_at", "1970-01-01T00:00:00.099Z"},
                          {"id", "01B"},
                          {"key", "assistant.model"},
                          {"label", "Assistant model"},
                          {"new_value", "Default"},
                          {"old_value", "Default"},
                          {"state", "approved"},
                          {"target", "Tovik"}}));
  const json gone = serialize((*shown)[1]);
  EXPECT_EQ(gone["label"], "A setting Orvek no longer offers");
  EXPECT_EQ(gone["old_value"], "");
  EXPECT_EQ(gone["new_value"], "");
  EXPECT_EQ(gone["note"], "No.");
  EXPECT_EQ(gone["decided_at"], "1970-01-01T00:00:00.020Z");
}

TEST(SettingRequests, ARefusedRequestWritesNothing) {
  Library library;
  auto refused = library.store().request_setting("claude", {"appearance.theme", std::nullopt, "Dark", std::nullopt});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), StoreError::Kind::Invalid);
  auto counted = library.db->with_conn([](qarn_core::Conn& conn) {
    return conn.query_int64("SELECT (SELECT COUNT(*) FROM setting_requests) + (SELECT COUNT(*) FROM agent_actions)");
  });
  ASSERT_TRUE(counted);
  EXPECT_EQ(*counted, 0);
}

}  // namespace setting_requests_test
}  // namespace qarn_mcp::store
