// Three devices join one group on a self-hosted relay through the real
// programs: cmd-harness sets the first one up and makes an invite and a
// pairing file there, the second joins with the invite's set-up string and
// the third with the pairing file and its code. Then the real program runs
// on each under Xvfb; a meeting imported on the first reaches the other two,
// whose synced tables end equal to the first's. Last the first takes the
// third out of the group, and the second no longer lists it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cmd_harness_run.hpp"
#include "desktop_sandbox.hpp"
#include "qarn_sync/pairing.hpp"
#include "relay/test_relay.hpp"

namespace corvane::testing {
namespace {

using GroupJson = nlohmann::json;

// The tables a meeting imported from notes fills, as sqlite3 dumps them.
constexpr const char* kGroupSyncedTables =
    ".dump meetings turns follow_ups people meeting_imports import_sources imported_turns";

// One device of the group: a world of its own, the harness runs on its data
// folder, and the real program running there until told to stop.
class GroupDevice {
 public:
  GroupDevice() { fs::create_directories(box_.data()); }
  GroupDevice(const GroupDevice&) = delete;
  GroupDevice& operator=(const GroupDevice&) = delete;
  ~GroupDevice() { quit(); }

  const Sandbox& box() const { return box_; }

  // The commands with the real sync handle; every file panel confirms
  // `panel_path` when one is given.
  HarnessRun harness(const std::vector<std::string>& steps, const std::string& panel_path = {}) const {
    std::string prefix = box_.env() + "CMD_HARNESS_SYNC=1";
    if (!panel_path.empty()) prefix += " CMD_HARNESS_PANEL_PATH=" + qarn_test::shell_quoted(panel_path);
    return run_harness_steps(box_.data(), steps, prefix);
  }

  // The program runs hidden, with `args` after --hidden, until `quit`.
  void launch(const std::string& args = {}) {
    const fs::path road = box_.out() / "group_road.sh";
    std::ofstream(road) << "'" << kCorvane.string() << "' --hidden " << args << " &\np=$!\nwhile [ ! -e '"
                        << stop_file().string() << "' ]; do sleep 0.2; done\nkill -TERM $p\nwait $p\necho $? > '"
                        << (box_.out() / "exit.rc").string() << "'\n";
    session_ = std::thread([this, road] { box_.run_in_session("sh '" + road.string() + "'", 400); });
  }

  void quit() {
    if (!session_.joinable()) return;
    std::ofstream(stop_file()) << "now";
    session_.join();
  }

  // What sqlite3 prints for `command` on the device's library.
  std::string sqlite(const std::string& command) const {
    const fs::path printed = box_.out() / "sqlite.txt";
    fs::remove(printed);
    box_.run("{ sqlite3 " + qarn_test::shell_quoted((box_.data() / "corvane.db").string()) + " " +
             qarn_test::shell_quoted(command) + " >" + qarn_test::shell_quoted(printed.string()) + "; }");
    return file_text(printed);
  }

  std::string synced_tables() const { return sqlite(kGroupSyncedTables); }
  // Waits until the program has started its sync, so that the next
  // display is asked for only once this one is taken.
  bool sync_started() const {
    for (int i = 0; i < 600; ++i) {
      if (log().find("sync: started") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }

  std::string exit_code() const { return file_text(box_.out() / "exit.rc"); }
  std::string log() const { return file_text(box_.data() / "logs" / "app.log"); }

 private:
  fs::path stop_file() const { return box_.out() / "stop"; }

  Sandbox box_;
  std::thread session_;
};

std::int64_t group_road_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST(SyncGroupRoads, ThreeDevicesJoinedByHandByInviteAndByPairingFileEndWithTheSameMeetings) {
  qarn_test::TempDir relay_dir;
  auto relay = qarn_test::TestRelay::start_plain(relay_dir.path());
  ASSERT_TRUE(relay) << relay.error();
  const auto first = (*relay)->add_device("Desk");
  GroupDevice a, b, c;

  // A: set up by hand, an invite for B, a pairing file for C.
  const std::int64_t asked_at = group_road_now_ms();
  const std::string chosen = (a.box().out() / "p.txt").string();
  const GroupJson by_hand{{"relayUrl", (*relay)->url()}, {"deviceId", first.id}, {"token", first.token}};
  const auto on_a = a.harness({"sync_set_up", by_hand.dump(), "sync_create_invite", R"({"deviceName":"Laptop 2"})",
                               "sync_add_device", R"({"deviceName":"Laptop 3"})"},
                              chosen);
  const auto a_answers = on_a.answers();
  ASSERT_EQ(a_answers.size(), 3u) << ::testing::PrintToString(on_a.lines);
  ASSERT_TRUE(a_answers[0]["ok"]) << a_answers[0];
  EXPECT_EQ(a_answers[0]["value"]["configured"], true) << a_answers[0];
  EXPECT_EQ(a_answers[0]["value"]["deviceId"], first.id) << a_answers[0];
  ASSERT_TRUE(a_answers[1]["ok"]) << a_answers[1];
  const GroupJson invite = a_answers[1]["value"];
  EXPECT_NEAR(invite["expiresMs"].get<double>(), static_cast<double>(asked_at + 900'000), 60'000.0) << invite;
  ASSERT_TRUE(a_answers[2]["ok"]) << a_answers[2];
  const GroupJson pairing = a_answers[2]["value"];
  EXPECT_EQ(pairing["path"], chosen + ".corvane-pair");

  // B: the invite's set-up string; a wrong code for the pairing file
  // afterwards changes nothing there.
  const GroupJson wrong_code{{"path", pairing["path"]}, {"code", "acid-acorn-acre-acts-afar-affix"}};
  const auto on_b =
      b.harness({"sync_connect_string", GroupJson{{"text", invite["text"]}}.dump(), "sync_pair", wrong_code.dump()});
  const auto b_answers = on_b.answers();
  ASSERT_EQ(b_answers.size(), 2u) << ::testing::PrintToString(on_b.lines);
  ASSERT_TRUE(b_answers[0]["ok"]) << b_answers[0];
  EXPECT_EQ(b_answers[0]["value"]["method"], "self_hosted") << b_answers[0];
  EXPECT_EQ(b_answers[1], GroupJson({{"ok", false}, {"error", qarn_sync::pairing::kCodeDoesNotMatch}}));

  // C: the pairing file picked with the open panel, then its code.
  const auto on_c = c.harness({"sync_pick_pairing_file", "{}", "sync_pair",
                               GroupJson{{"path", pairing["path"]}, {"code", pairing["code"]}}.dump()},
                              pairing["path"].get<std::string>());
  const auto c_answers = on_c.answers();
  ASSERT_EQ(c_answers.size(), 2u) << ::testing::PrintToString(on_c.lines);
  EXPECT_EQ(c_answers[0], GroupJson({{"ok", true}, {"value", pairing["path"]}}));
  ASSERT_TRUE(c_answers[1]["ok"]) << c_answers[1];
  EXPECT_EQ(c_answers[1]["value"]["configured"], true) << c_answers[1];

  // The real programs: A imports a meeting from its notes; B and C receive it.
  const fs::path notes = a.box().out() / "notes";
  fs::create_directories(notes);
  std::ofstream(notes / "alpha.md")
      << "---\ntitle: alpha review\ndate: 2026-03-05 10:00\n---\n# alpha review\n\n## Action items\n- [ ] Send the "
         "alpha deck\n";
  a.launch("--import-dir " + qarn_test::shell_quoted(notes.string()));
  EXPECT_TRUE(a.sync_started()) << file_text(a.box().out() / "run.log");
  b.launch();
  EXPECT_TRUE(b.sync_started()) << file_text(b.box().out() / "run.log");
  c.launch();
  auto all_equal = [&] {
    const std::string dump = a.synced_tables();
    return dump.find("alpha review") != std::string::npos && b.synced_tables() == dump && c.synced_tables() == dump;
  };
  bool synced = false;
  for (int i = 0; i < 300 && !synced; ++i) {
    synced = all_equal();
    if (!synced) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  a.quit();
  b.quit();
  c.quit();

  EXPECT_TRUE(synced) << "A:\n" << a.log() << "\nB:\n" << b.log() << "\nC:\n" << c.log();
  const std::string dump = a.synced_tables();
  EXPECT_THAT(dump, ::testing::HasSubstr("alpha review"));
  EXPECT_EQ(b.synced_tables(), dump);
  EXPECT_EQ(c.synced_tables(), dump);
  EXPECT_EQ(c.sqlite("SELECT title FROM meetings"), "alpha review\n");
  for (const GroupDevice* device : {&a, &b, &c})
    EXPECT_EQ(device->exit_code(), "0\n") << file_text(device->box().out() / "run.log");

  // A takes C out of the group; B's device list no longer shows it.
  std::string c_id = c.sqlite("SELECT value FROM sync_state WHERE key = 'device_id'");
  if (c_id.ends_with('\n')) c_id.pop_back();
  ASSERT_FALSE(c_id.empty());
  const auto removal = a.harness({"sync_remove_device", GroupJson{{"id", c_id}}.dump()});
  ASSERT_TRUE(removal.answer()["ok"]) << ::testing::PrintToString(removal.lines);
  const auto on_b_later = b.harness({"sync_overview", "{}"});
  const GroupJson b_overview = on_b_later.answer();
  std::vector<std::string> b_sees;
  for (const auto& row : b_overview["value"]["devices"]) b_sees.push_back(row["id"]);
  EXPECT_THAT(b_sees, ::testing::Contains(first.id)) << ::testing::PrintToString(on_b_later.lines);
  EXPECT_THAT(b_sees, ::testing::Not(::testing::Contains(c_id)));
}

}  // namespace
}  // namespace corvane::testing
