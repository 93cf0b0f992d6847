// The dictation shortcut and the dictation commands over a fake of the
// desktop's global-shortcut registry: the chord chosen and saved at start,
// the pause that only its newest call ends, and the settings, history,
// permission and shortcut-check commands through the real command table.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "app_test_support.hpp"
#include "corvane/bridge/bridge.hpp"
#include "corvane/desktop/hotkey.hpp"
#include "corvane/dictation/shortcut.hpp"
#include "corvane/dictation/start.hpp"
#include "corvane/entry/table.hpp"
#include "corvane/shell/runtime.hpp"
#include "corvane/shell/state.hpp"
#include "qarn_dictation/shortcut.hpp"
#include "run_within.hpp"

namespace corvane::dictation {
namespace dictation_shortcut_test {

namespace fs = std::filesystem;
using controller::Channel;
using controller::Msg;
using nlohmann::json;
using qarn_support::Result;

// Chords in `others` are held by another program.
// The pause's expiry reaches it from another thread, hence the lock.
struct FakeRegistry final : hotkey::ShortcutLayer {
  mutable std::mutex mutex;
  std::set<std::string> others;
  std::map<std::string, hotkey::KeyHandler> held;
  std::function<void()> before_register;  // called as a chord is being registered

  static std::string key_of(const hotkey::Shortcut& shortcut) {
    return std::to_string(shortcut.modifiers) + "+" + shortcut.key;
  }
  static std::string key_of(std::string_view chord) { return key_of(*hotkey::parse(chord)); }

  Result<void, std::string> register_shortcut(const hotkey::Shortcut& shortcut) override {
    return register_handled(shortcut, [](hotkey::KeyState, hotkey::HeldMs) {});
  }
  Result<void, std::string> register_handled(const hotkey::Shortcut& shortcut, hotkey::KeyHandler handler) override {
    if (before_register) before_register();
    const auto key = key_of(shortcut);
    std::lock_guard lock(mutex);
    if (others.contains(key)) return std::unexpected(std::string("another program holds the chord"));
    if (held.contains(key)) return std::unexpected(std::string("this program uses the chord already"));
    held[key] = std::move(handler);
    return {};
  }
  Result<void, std::string> unregister_shortcut(const hotkey::Shortcut& shortcut) override {
    std::lock_guard lock(mutex);
    if (held.erase(key_of(shortcut)) == 0) return std::unexpected(std::string("the chord is not registered"));
    return {};
  }
  bool is_registered(const hotkey::Shortcut& shortcut) const override {
    std::lock_guard lock(mutex);
    return held.contains(key_of(shortcut));
  }

  void take_from_others(std::string_view chord) {
    std::lock_guard lock(mutex);
    others.insert(key_of(chord));
  }
  bool holds(std::string_view chord) const { return is_registered(*hotkey::parse(chord)); }
};

// The pause threads' sleep on a clock the test moves.
struct PauseClock {
  std::mutex mutex;
  std::condition_variable moved;
  std::chrono::milliseconds now{0};
  int sleepers = 0;

  std::function<void(std::chrono::milliseconds)> sleeper() {
    return [this](std::chrono::milliseconds length) {
      std::unique_lock lock(mutex);
      const auto until = now + length;
      ++sleepers;
      moved.notify_all();
      moved.wait(lock, [&] { return now >= until; });
      --sleepers;
      moved.notify_all();
    };
  }
  void wait_for_sleepers(int count) {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(moved.wait_for(lock, std::chrono::seconds(5), [&] { return sleepers == count; }));
  }
  void advance(std::chrono::seconds by) {
    {
      std::lock_guard lock(mutex);
      now += by;
    }
    moved.notify_all();
  }
};

class DictationShortcut : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.states().manage<hotkey::ShortcutLayer>(registry_);
    auto db = qarn_core::Db::open(dir_.path() / "corvane.db");
    ASSERT_TRUE(db);
    state_->db = std::make_shared<qarn_core::Db>(std::move(*db));
    state_->settings_cell = std::make_shared<state::SharedSettings>();
    app_.states().manage(state_);
  }

  // `managed`: registered as the `Dictation` the commands find.
  void make(qarn_dictation::settings::DictationSettings settings = {}, bool managed = true) {
    auto executor = runtime::context().get_executor();
    shared_ = std::make_shared<Shared>(
        app_, dir_.path() / "settings.json", dir_.path(),
        qarn_dictation::warm::WarmEngine::with_spawn(
            executor,
            []() -> qarn_engine_proto::Result<qarn_dictation::warm::EnginePtr> {
              return std::unexpected(qarn_engine_proto::Error::engine("no engine here"));
            },
            qarn_dictation::settings::KeepWarm::Off),
        std::make_shared<std::mutex>(), std::make_shared<std::string>(kDefaultModel), std::move(settings), channel_,
        executor);
    shared_->pause_sleep = clock_.sleeper();
    if (managed) app_.states().manage<Dictation>(std::make_shared<DictationHandle>(shared_));
  }

  fs::path file() const { return dir_.path() / "dictation.json"; }
  std::optional<std::string> saved_chord() const {
    if (!fs::exists(file())) return std::nullopt;
    const auto saved = json::parse(testing::file_text(file()))["shortcut"];
    return saved.is_null() ? std::nullopt : std::optional<std::string>(saved.get<std::string>());
  }
  Registration registration() const {
    std::lock_guard lock(shared_->registration_mutex);
    return shared_->registration;
  }
  // The kinds of the messages sent so far, in order.
  std::vector<std::size_t> sent() {
    std::vector<std::size_t> kinds;
    std::optional<Msg> msg;
    while (channel_->receive_for(std::chrono::milliseconds(0), msg) == Channel::Received::Message)
      kinds.push_back(msg->value.index());
    return kinds;
  }

  commands::Answer call(std::string_view name, std::string_view args = "{}") {
    std::promise<commands::Answer> answered;
    auto future = answered.get_future();
    EXPECT_TRUE(dispatcher_.dispatch(app_, name, args, [&](commands::Answer a) { answered.set_value(std::move(a)); }));
    return qarn_test::get_within(future, "a command's answer");
  }

  testing::TempDir dir_;
  testing::RecordingApp app_;
  std::shared_ptr<FakeRegistry> registry_ = std::make_shared<FakeRegistry>();
  std::shared_ptr<state::AppState> state_ = std::make_shared<state::AppState>();
  std::shared_ptr<Channel> channel_ = std::make_shared<Channel>();
  std::shared_ptr<Shared> shared_;
  PauseClock clock_;
  const commands::Dispatcher dispatcher_{commands::command_table()};
};

TEST(DictationChordKeys, ChordTextsReachTheRegistryWithTheirKeyNames) {
  const std::pair<std::string_view, std::optional<hotkey::Shortcut>> cases[] = {
      {"Ctrl+Alt+Shift+Space", hotkey::Shortcut{hotkey::kCtrl | hotkey::kAlt | hotkey::kShift, "Space"}},
      {"Escape", hotkey::Shortcut{0, "Escape"}},
      {"ctrl+alt+esc", hotkey::Shortcut{hotkey::kCtrl | hotkey::kAlt, "Escape"}},
      {"Super+f13", hotkey::Shortcut{hotkey::kSuper, "F13"}},
      {"Alt+pageup", hotkey::Shortcut{hotkey::kAlt, "PageUp"}},
      {"Ctrl+Slash", hotkey::Shortcut{hotkey::kCtrl, "Slash"}},
      {"Ctrl+/", std::nullopt},
      {"Ctrl+KeyA", std::nullopt},
      {"Ctrl+F25", std::nullopt},
  };
  for (const auto& [text, shortcut] : cases) EXPECT_EQ(hotkey::parse(text), shortcut) << text;
}

constexpr std::size_t kPressed = 0, kReleased = 1, kCancel = 3, kSettingsChanged = 6;

TEST_F(DictationShortcut, StartRegistersTheSavedOrABuiltInChordAndSavesOnlyAChosenOne) {
  struct Case {
    std::optional<std::string> saved;
    std::vector<std::string_view> taken;
    std::optional<std::string> registered;
    std::optional<std::string> problem;
    std::optional<std::string> in_file;
  };
  const Case cases[] = {
      {std::nullopt, {}, "Alt+Space", std::nullopt, "Alt+Space"},
      {std::nullopt, {"Alt+Space"}, "Ctrl+Alt+Shift+Space",
       "Alt + Space is taken by another app, so dictation uses Control + Alt + Shift + Space.",
       "Ctrl+Alt+Shift+Space"},
      {std::nullopt, {"Alt+Space", "Ctrl+Alt+Shift+Space"}, std::nullopt,
       "Every dictation shortcut Orvek tried is taken. Pick one in Settings.", std::nullopt},
      {"Ctrl+K", {"Ctrl+K"}, std::nullopt, "Control + K is taken by another app. Pick another shortcut.",
       std::nullopt},
      {"Ctrl+K", {}, "Ctrl+K", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.saved.value_or("none") + " with " + std::to_string(c.taken.size()) + " taken");
    fs::remove(file());
    registry_->held.clear();
    registry_->others.clear();
    for (auto chord : c.taken) registry_->take_from_others(chord);
    make({.shortcut = c.saved}, /*managed=*/false);
    register_at_start(shared_);
    EXPECT_EQ(registration().registered, c.registered);
    EXPECT_EQ(registration().problem, c.problem);
    EXPECT_EQ(saved_chord(), c.in_file);
    EXPECT_EQ(registry_->held.size(), c.registered ? 1u : 0u);
  }

  // The chord's presses and releases reach the controller while dictation
  // lives.
  auto handler = registry_->held.begin()->second;
  (void)sent();
  handler(hotkey::KeyState::Pressed, std::nullopt);
  handler(hotkey::KeyState::Released, std::nullopt);
  EXPECT_EQ(sent(), (std::vector<std::size_t>{kPressed, kReleased}));
  shared_.reset();
  handler(hotkey::KeyState::Pressed, std::nullopt);
  EXPECT_TRUE(sent().empty());
}

TEST_F(DictationShortcut, OnlyTheNewestPauseGivesTheShortcutBack) {
  make();
  register_at_start(shared_);
  ASSERT_TRUE(registry_->holds("Alt+Space"));

  ASSERT_EQ(call("pause_dictation_shortcut", R"({"paused":true})").json, "null");
  EXPECT_FALSE(registry_->holds("Alt+Space"));
  EXPECT_EQ(registration().paused, "Alt+Space");
  EXPECT_EQ(sent(), std::vector<std::size_t>{kCancel});
  clock_.wait_for_sleepers(1);
  clock_.advance(std::chrono::seconds(60));
  pause(shared_);
  clock_.wait_for_sleepers(2);

  clock_.advance(std::chrono::seconds(30));  // 90 s after the first
  clock_.wait_for_sleepers(1);
  EXPECT_FALSE(registry_->holds("Alt+Space"));
  // The expiry registers the chord on the main thread; until it is in, the
  // chord reads as paused, never as gone.
  std::optional<Registration> while_registering;
  registry_->before_register = [&] { while_registering = registration(); };
  clock_.advance(std::chrono::seconds(60));  // 90 s after the second
  clock_.wait_for_sleepers(0);
  const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!registration().registered && std::chrono::steady_clock::now() < patience)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  registry_->before_register = nullptr;  // the registration above was the last call
  EXPECT_EQ(registration().registered, "Alt+Space");
  EXPECT_TRUE(registry_->holds("Alt+Space"));
  EXPECT_FALSE(registration().paused);
  ASSERT_TRUE(while_registering);
  EXPECT_EQ(while_registering->paused, "Alt+Space");
  EXPECT_FALSE(while_registering->registered);

  // A pause ended by a newly saved chord leaves that chord alone at expiry.
  pause(shared_);
  clock_.wait_for_sleepers(1);
  EXPECT_TRUE(call("set_dictation_settings", R"({"patch":{"shortcut":"ctrl+shift+k"}})").ok);
  clock_.advance(kPauseLength);
  clock_.wait_for_sleepers(0);
  EXPECT_EQ(registration().registered, "Ctrl+Shift+K");
  EXPECT_FALSE(registry_->holds("Alt+Space"));
}

TEST_F(DictationShortcut, APatchWithATakenChordChangesNothing) {
  make();
  register_at_start(shared_);
  const std::string before = testing::file_text(file());
  registry_->take_from_others("Ctrl+K");

  auto refused = call("set_dictation_settings", R"({"patch":{"shortcut":"Ctrl+K","mode":"toggle"}})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.json, commands::json_string("Control + K is taken by another app."));
  EXPECT_TRUE(registry_->holds("Alt+Space"));
  EXPECT_EQ(registration().registered, "Alt+Space");
  EXPECT_EQ(testing::file_text(file()), before);
  EXPECT_EQ(shared_->settings().mode, qarn_dictation::settings::Mode::Hold);

  auto invalid = call("set_dictation_settings", R"({"patch":{"shortcut":"Shift+K"}})");
  EXPECT_EQ(invalid.json, commands::json_string(qarn_dictation::shortcut::kNeedsModifier));
  EXPECT_FALSE(call("set_dictation_settings", R"({"patch":{"mode":"push"}})").ok);
  EXPECT_EQ(testing::file_text(file()), before);
}

TEST_F(DictationShortcut, PatchesSaveAndReRegisterOnlyWhenTheChordOrTheSwitchChanges) {
  make();
  register_at_start(shared_);
  (void)sent();

  auto same = call("set_dictation_settings", R"({"patch":{"shortcut":"  ","aiCleanup":true,"history":"off"}})");
  ASSERT_TRUE(same.ok) << same.json;
  auto view = json::parse(same.json);
  EXPECT_EQ(view["shortcut"], "Alt+Space");
  EXPECT_EQ(view["shortcutDisplay"], "Alt + Space");
  EXPECT_EQ(view["aiCleanup"], false);
  EXPECT_EQ(view["history"], "off");
  EXPECT_EQ(saved_chord(), std::nullopt);
  EXPECT_TRUE(registry_->holds("Alt+Space"));
  EXPECT_EQ(sent(), std::vector<std::size_t>{kSettingsChanged});

  auto off = json::parse(call("set_dictation_settings", R"({"patch":{"enabled":false}})").json);
  EXPECT_EQ(off["shortcutRegistered"], false);
  EXPECT_FALSE(registry_->holds("Alt+Space"));
  EXPECT_EQ(sent(), (std::vector<std::size_t>{kCancel, kSettingsChanged}));

  auto on = json::parse(call("set_dictation_settings", R"({"patch":{"enabled":true}})").json);
  EXPECT_EQ(on["shortcutRegistered"], true);
  EXPECT_EQ(saved_chord(), "Alt+Space");
  EXPECT_EQ(json::parse(call("get_dictation_settings").json), on);

  state_->settings_cell->value.work_pc_mode = true;
  auto restricted = json::parse(call("get_dictation_settings").json);
  EXPECT_EQ(restricted["effectiveOutput"], "copy");
  EXPECT_EQ(restricted["workPcNotice"], "Restricted mode is on, so dictation copies the text. Paste it with Ctrl+V.");
}

TEST_F(DictationShortcut, HistoryPermissionAndShortcutCommands) {
  make();
  register_at_start(shared_);
  ASSERT_TRUE(state_->db->with_conn([](qarn_core::Conn& conn) {
    return conn.exec_script(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1005) "
      "INSERT INTO dictations (id, created_at, text, app, output, audio_ms, latency_ms, meeting_id) "
      "SELECT printf('D%04d', i), i, 'words ' || i, NULL, 'copy', 1000, 200, CASE i WHEN 1005 THEN 'M1' END FROM n");
  }));
  EXPECT_EQ(json::parse(call("list_dictations", R"({"limit":5000})").json).size(), 1000u);
  EXPECT_EQ(json::parse(call("list_dictations", R"({"query":"   "})").json).size(), 200u);
  EXPECT_EQ(call("list_dictations", R"({"query":"words 1005"})").json,
            R"([{"id":"D1005","createdAt":1005,"text":"words 1005","app":null,"output":"copy","audioMs":1000,)"
            R"("latencyMs":200,"duringMeeting":true}])");
  EXPECT_EQ(call("delete_dictation", R"({"id":"D1005"})").json, "true");
  EXPECT_EQ(call("delete_dictation", R"({"id":"D1005"})").json, "false");
  EXPECT_EQ(call("copy_dictation", R"({"id":"D1005"})").json, commands::json_string("That dictation is gone."));
  EXPECT_EQ(call("clear_dictations").json, "1004");

  auto camera = call("open_dictation_permission_settings", R"({"kind":"camera"})");
  EXPECT_FALSE(camera.ok);
  EXPECT_EQ(camera.json, commands::json_string("unknown permission: camera"));

  struct Check {
    std::string_view text;
    std::string expected;
  };
  registry_->take_from_others("Ctrl+Shift+K");
  const Check checks[] = {
      {"alt+space",
       R"({"canonical":"Alt+Space","display":"Alt + Space","ok":true,"taken":false,"conflict":null,"error":null})"},
      {"Ctrl+Shift+K",
       R"({"canonical":"Ctrl+Shift+K","display":"Control + Shift + K","ok":false,"taken":true,"conflict":null,"error":null})"},
      {"Ctrl+Alt+Space",
       R"({"canonical":"Ctrl+Alt+Space","display":"Control + Alt + Space","ok":true,"taken":false,)"
       R"("conflict":"Linux switches to the next input source with it.","error":null})"},
      {"Shift+K",
       R"({"canonical":null,"display":null,"ok":false,"taken":false,"conflict":null,"error":")" +
           std::string(qarn_dictation::shortcut::kNeedsModifier) + R"("})"},
  };
  for (const auto& check : checks)
    EXPECT_EQ(call("check_dictation_shortcut", json{{"shortcut", check.text}}.dump()).json, check.expected)
        << check.text;
  // A chord another feature of this program holds is taken, and stays held.
  ASSERT_TRUE(registry_->register_shortcut(*hotkey::parse("Ctrl+Alt+K")));
  EXPECT_EQ(json::parse(call("check_dictation_shortcut", R"({"shortcut":"Ctrl+Alt+K"})").json)["taken"], true);
  EXPECT_TRUE(registry_->holds("Ctrl+Alt+K"));
  EXPECT_FALSE(registry_->holds("Ctrl+Alt+Space"));
}

}  // namespace dictation_shortcut_test
}  // namespace corvane::dictation
