#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app_test_support.hpp"
#include "corvane/entry/shell_events.hpp"
#include "corvane/shell/events.hpp"
#include "corvane/shell/state.hpp"
#include "corvane/sync/sync_settings.hpp"
#include "qarn_core/pipeline/pipeline.hpp"
#include "qarn_core/vocabulary/lexicon.hpp"
#include "qarn_sync/outbox.hpp"

namespace corvane::sync_settings {
namespace sync_settings_test {

using testing::MemoryLog;
using testing::RecordingApp;
using testing::TempDir;
namespace fs = std::filesystem;

// One device: its data folder, library, settings and pipeline, and the
// settings sink the back-end start would make over them.
struct Device {
  explicit Device(std::string_view name) {
    auto db = qarn_core::Db::open(dir.path() / "corvane.db");
    auto pipeline_db = qarn_core::Db::open(dir.path() / "corvane.db");
    EXPECT_TRUE(db && pipeline_db);
    state.db = std::make_shared<qarn_core::Db>(std::move(*db));
    state.data_dir = dir.path();
    state.settings_path = dir.path() / "settings.json";
    state.settings_not_loaded = std::make_shared<std::atomic<bool>>(false);
    state.settings_cell = std::make_shared<state::SharedSettings>();
    auto& settings = state.settings_cell->value;
    settings.device_name = std::string(name);
    settings.work_pc_mode = true;
    settings.lexicon = {};
    EXPECT_TRUE(settings.save(state.settings_path));
    state.pipeline = std::make_shared<qarn_core::pipeline::Pipeline>(
        std::move(*pipeline_db), qarn_core::pipeline::EngineSet{},
        std::make_shared<const qarn_core::lexicon::Lexicon>(), std::make_shared<events::ShellEvents>(app));
    sink = for_app(app, state);
  }

  nlohmann::json file() const { return nlohmann::json::parse(testing::file_text(state.settings_path)); }
  // A change made on the settings page.
  void edit(const std::function<void(qarn_core::settings::Settings&)>& change) {
    std::lock_guard lock(state.settings_cell->mutex);
    change(state.settings_cell->value);
    ASSERT_TRUE(state.settings_cell->value.save(state.settings_path));
  }
  bool publish() {
    auto done = qarn_sync::settings_sync::publish_current(*state.db, *sink);
    EXPECT_TRUE(done) << done.error().message();
    return done.value_or(false);
  }
  std::string row() const {
    return state.db->with_conn([](qarn_core::Conn& conn) {
      return conn.query_opt_text("SELECT body FROM device_free_settings");
    }).value().value_or("");
  }
  // What applying the other device's op writes, by hand: no relay yet.
  void receive(const std::string& body) {
    auto done = state.db->with_tx([&](qarn_core::Conn& conn) -> qarn_core::Result<void> {
      QARN_CHECK(conn.execute("INSERT INTO sync_state (key, value) VALUES ('applying', '1')"));
      QARN_CHECK(conn.execute(
          "INSERT OR REPLACE INTO device_free_settings (id, body, updated_at) VALUES ('settings', ?1, 1)", {body}));
      QARN_CHECK(conn.execute("DELETE FROM sync_state WHERE key = 'applying'"));
      return {};
    });
    ASSERT_TRUE(done) << done.error().message();
  }
  void deliver() {
    auto done = qarn_sync::settings_sync::deliver(*state.db, *sink);
    EXPECT_TRUE(done) << done.error().message();
  }
  std::size_t theme_events() const {
    std::size_t n = 0;
    for (const auto& [event, payload] : app.events()) n += event == "settings://theme";
    return n;
  }

  TempDir dir;
  RecordingApp app;
  state::AppState state;
  std::shared_ptr<SettingsSink> sink;
};

TEST(SyncSettings, AThemeAndAWordSetOnOneDeviceReachTheOthersFilesPipelineAndWindows) {
  Device a("laptop");
  Device b("desk");
  EXPECT_FALSE(a.publish()) << "nothing to share before a first edit";
  EXPECT_FALSE(b.publish());

  a.edit([](auto& s) {
    s.theme = qarn_core::settings::Theme::Dark;
    s.lexicon.push_back("diarization");
  });
  EXPECT_TRUE(a.publish());

  const auto lexicon_before = b.state.pipeline->lexicon();
  b.receive(a.row());
  b.deliver();
  const auto file = b.file();
  EXPECT_EQ(file["theme"], "dark");
  EXPECT_EQ(file["lexicon"], nlohmann::json::parse(R"(["diarization"])"));
  EXPECT_EQ(file["device_name"], "desk");
  EXPECT_EQ(file["work_pc_mode"], true);
  EXPECT_EQ(b.state.settings().theme, qarn_core::settings::Theme::Dark);
  EXPECT_NE(b.state.pipeline->lexicon(), lexicon_before);
  EXPECT_EQ(b.theme_events(), 1u);

  // Delivered once: the next pull finds nothing new, and B's own publish
  // leaves the row as A wrote it.
  b.deliver();
  EXPECT_EQ(b.theme_events(), 1u);
  EXPECT_FALSE(b.publish());
}

TEST(SyncSettings, AnOutvotedBodyThatAddsAWordStillReachesSettingsJson) {
  Device b("desk");
  EXPECT_FALSE(b.publish());
  b.receive(R"({"brain":{"customTemplates":[]},"clock":{"lexicon":{"a":{"gone":false,"t":9}}},)"
            R"("settings":{"lexicon":["a"]}})");
  b.deliver();
  // An op of another device that lost to the stored clock, as the apply hands it over.
  nlohmann::json row = {{"id", "settings"},
                        {"body", R"({"clock":{"lexicon":{"b":{"gone":false,"t":3}}},"settings":{"lexicon":["b"]}})"}};
  nlohmann::json snapshot = nlohmann::json::object();
  snapshot["tables"]["device_free_settings"] = nlohmann::json::array({row});
  auto kept = b.state.db->with_tx(
      [&](qarn_core::Conn& conn) { return qarn_sync::settings_sync::keep_stale_in(conn, snapshot); });
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_TRUE(b.state.db->with_conn([](qarn_core::Conn& conn) {
    return qarn_sync::outbox::state_get(conn, "settings_stale");
  }).value());
  b.deliver();
  EXPECT_EQ(b.file()["lexicon"], nlohmann::json::parse(R"(["a","b"])"));
}

TEST(SyncSettings, MergedValuesThisBuildDoesNotReadAreLoggedAndNotSaved) {
  auto& log = MemoryLog::install();
  Device b("desk");
  const std::string before = testing::file_text(b.state.settings_path);
  auto merged = b.sink->merge(nlohmann::json::parse(R"({"settings":{"theme":42},"brain":{}})"));
  EXPECT_TRUE(merged);
  EXPECT_EQ(log.matching("sync: settings from another device not used (a value of a shape this build does not "
                         "read; keys: theme)")
                .size(),
            1u);
  EXPECT_EQ(testing::file_text(b.state.settings_path), before);
  EXPECT_EQ(b.theme_events(), 0u);
}

TEST(SyncSettings, BrainTemplatesAreReadAndMergedThroughBrainJson) {
  Device b("desk");
  auto current = b.sink->current();
  ASSERT_TRUE(current);
  EXPECT_EQ((*current)["brain"], nlohmann::json::object()) << "no brain.json: nothing of the brain to share";

  // A new word and an unchanged theme: the lexicon is swapped, no theme event.
  const auto lexicon_before = b.state.pipeline->lexicon();
  auto merged = b.sink->merge(nlohmann::json::parse(
      R"({"settings":{"lexicon":["heron"]},
          "brain":{"customTemplates":[{"id":"custom-a","name":"A","instructions":"Say it short."}],
                   "defaultTemplate":"custom-a"}})"));
  ASSERT_TRUE(merged) << merged.error();
  EXPECT_NE(b.state.pipeline->lexicon(), lexicon_before);
  EXPECT_EQ(b.theme_events(), 0u);
  const auto brain = nlohmann::json::parse(testing::file_text(b.dir.path() / "brain.json"));
  EXPECT_EQ(brain["defaultTemplate"], "custom-a");
  EXPECT_EQ(brain["customTemplates"][0]["name"], "A");
  EXPECT_EQ((*b.sink->current())["brain"]["defaultTemplate"], "custom-a");

  testing::put(b.dir.path() / "brain.json", "{not json");
  EXPECT_EQ(b.sink->current(), std::nullopt) << "a damaged brain.json stops the exchange until mended";
}

// Another computer's build may have let controls into its words and its
// templates: they are kept here as this computer's own doors keep them.
TEST(SyncSettings, AnotherComputersWordsAndTemplatesAreKeptClean) {
  Device b("desk");
  auto merged = b.sink->merge(nlohmann::json::parse(
      R"({"settings":{"lexicon":["he\u001b]0;owned\u0007ron", "two\u2028words", "\u009b"]},
          "brain":{"customTemplates":[{"id":"custom-a","name":"A\u001b[31m\u2028B",
                                       "instructions":"Say\u0000 it\u2029short."}]}})"));
  ASSERT_TRUE(merged) << merged.error();
  EXPECT_EQ(b.file()["lexicon"], nlohmann::json::parse(R"(["he]0;ownedron","two words"])"));
  const auto brain = nlohmann::json::parse(testing::file_text(b.dir.path() / "brain.json"));
  EXPECT_EQ(brain["customTemplates"][0]["name"], "A[31m B");
  EXPECT_EQ(brain["customTemplates"][0]["instructions"], "Say it\nshort.");
}

TEST(SyncSettings, AReplacedSettingsFileIsTakenOnceUnlessGivenBack) {
  Device b("desk");
  b.state.settings_not_loaded->store(true);
  EXPECT_EQ(b.sink->take_replaced(), std::vector<std::string>{"settings"});
  EXPECT_TRUE(b.sink->take_replaced().empty());
  b.sink->give_back_replaced({"brain", "settings"});
  EXPECT_EQ(b.sink->take_replaced(), std::vector<std::string>{"settings"});
}

TEST(SyncSettings, UnreadableLinesNameChangedKeysAndCountUnknownOnes) {
  const auto before = nlohmann::json::parse(R"({"theme":"light","lexicon":[]})");
  const auto after = nlohmann::json::parse(R"({"theme":"x","lexicon":[],"a":1,"b":2})");
  EXPECT_EQ(unreadable_line("settings", before, after, ReadFailure::NotJson),
            "sync: settings from another device not used (not valid JSON; keys: theme, 2 unknown)");
  EXPECT_EQ(unreadable_line("summary templates", nlohmann::json::object(), after, ReadFailure::CutShort),
            "sync: summary templates from another device not used (cut short; keys: 4 unknown)");
  EXPECT_EQ(unreadable_line("settings", before, nlohmann::json(3), ReadFailure::Io),
            "sync: settings from another device not used (a read error; keys: none)");
}

}  // namespace sync_settings_test
}  // namespace corvane::sync_settings
