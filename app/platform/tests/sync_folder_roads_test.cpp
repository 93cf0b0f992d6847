// Two computers sync through a plain folder with the real programs:
// cmd-harness makes a group in the folder on the first and joins it on the
// second with the recovery code typed in capitals; then the real program
// runs on each under Xvfb, and a meeting imported on the first reaches the
// second's library while its title never lies in the folder in the clear.
// The second shows the same recovery code and is up to date. A rename made
// on one computer while its program was closed loses to a newer rename made
// on the other.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <thread>

#include "cmd_harness_run.hpp"
#include "desktop_sandbox.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/repo/meetings.hpp"

namespace corvane::testing {
namespace sync_folder_roads_test {

using FolderJson = nlohmann::json;

const fs::path kFolderSession = qarn_test::source_dir() / "app" / "platform" / "tests" / "sync_session.sh";
constexpr std::string_view kFolderRoadTitle = "beta planning";

HarnessRun folder_harness(const Sandbox& box, const std::vector<std::string>& steps) {
  fs::create_directories(box.data());
  return run_harness_steps(box.data(), steps, box.env() + "CMD_HARNESS_SYNC=1");
}

// What sqlite3 prints for `query` on the computer's library.
std::string library_answer(const Sandbox& box, const std::string& query) {
  const fs::path printed = box.out() / "answer.txt";
  fs::remove(printed);
  box.run("{ sqlite3 " + qarn_test::shell_quoted((box.data() / "corvane.db").string()) + " " +
          qarn_test::shell_quoted(query) + " >" + qarn_test::shell_quoted(printed.string()) + "; }");
  return file_text(printed);
}

// The titles in the computer's library.
std::string library_titles(const Sandbox& box) { return library_answer(box, "SELECT title FROM meetings"); }

// The real program on one computer, hidden, until `quit`.
class FolderRoadProgram {
 public:
  FolderRoadProgram(const Sandbox& box, const std::string& args) : box_(box) {
    session_ = std::thread(
        [this, args] { box_.run_in_session(kFolderSession.string() + " " + kCorvane.string() + " " +
                                               box_.out().string() + " " + args, 400); });
  }
  FolderRoadProgram(const FolderRoadProgram&) = delete;
  FolderRoadProgram& operator=(const FolderRoadProgram&) = delete;
  ~FolderRoadProgram() { quit(); }

  // Waits until its sync has started, so that the next program asks for a
  // display only once this one has taken its own.
  bool sync_started() const {
    for (int i = 0; i < 600; ++i) {
      if (file_text(box_.data() / "logs" / "app.log").find("sync: started") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }
  void quit() {
    if (!session_.joinable()) return;
    std::ofstream(box_.out() / "stop") << "now";
    session_.join();
  }

 private:
  const Sandbox& box_;
  std::thread session_;
};

std::string in_capitals(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST(SyncFolderRoads, AMeetingReachesTheSecondComputerThroughAPlainFolderSealed) {
  qarn_test::TempDir drive;
  Sandbox a, b;

  const auto on_a = folder_harness(a, {"sync_connect_folder", FolderJson{{"path", drive.path().string()}}.dump()});
  const FolderJson made = on_a.answer();
  ASSERT_TRUE(made["ok"]) << ::testing::PrintToString(on_a.lines) << ::testing::PrintToString(on_a.log);
  const std::string code = made["value"]["recoveryCode"];
  EXPECT_EQ(std::count(code.begin(), code.end(), ' '), 7) << code;

  const FolderJson join{{"path", drive.path().string()}, {"code", in_capitals(code)}};
  const auto on_b = folder_harness(b, {"sync_connect_folder", join.dump()});
  ASSERT_TRUE(on_b.answer()["ok"]) << ::testing::PrintToString(on_b.lines) << ::testing::PrintToString(on_b.log);
  EXPECT_EQ(on_b.answer()["value"]["recoveryCode"], nullptr);

  const fs::path notes = a.out() / "notes";
  fs::create_directories(notes);
  std::ofstream(notes / "beta.md") << "---\ntitle: " << kFolderRoadTitle << "\ndate: 2026-04-07 09:30\n---\n# "
                                   << kFolderRoadTitle << "\n\n## Action items\n- [ ] Send the beta plan\n";
  bool arrived = false;
  {
    FolderRoadProgram on_a_program(a, "--import-dir " + qarn_test::shell_quoted(notes.string()));
    EXPECT_TRUE(on_a_program.sync_started()) << file_text(a.out() / "run.log");
    FolderRoadProgram on_b_program(b, "");
    for (int i = 0; i < 300 && !arrived; ++i) {
      arrived = library_titles(b).find(kFolderRoadTitle) != std::string::npos;
      if (!arrived) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  }
  EXPECT_TRUE(arrived) << "A:\n"
                       << file_text(a.data() / "logs" / "app.log") << "\nB:\n"
                       << file_text(b.data() / "logs" / "app.log");
  EXPECT_EQ(library_titles(a), std::string(kFolderRoadTitle) + "\n");
  for (const Sandbox* box : {&a, &b}) EXPECT_EQ(file_text(box->out() / "exit.rc"), "0\n");
  // grep exits 1 when nothing matched.
  EXPECT_EQ(a.run("grep -r -F " + qarn_test::shell_quoted(std::string(kFolderRoadTitle)) + " " +
                  qarn_test::shell_quoted(drive.path().string())),
            1);

  // B's sync again: its first cycle counts once the rest after it ends,
  // which sync_now cuts short; then the overview settles.
  std::vector<std::string> steps{"sync_recovery_code", "{}", "sync_now", "{}"};
  for (int i = 0; i < 10; ++i) steps.insert(steps.end(), {"--wait-ms", "1000", "sync_overview", "{}"});
  const auto later = folder_harness(b, steps);
  const auto answers = later.answers();
  ASSERT_EQ(answers.size(), 12u) << ::testing::PrintToString(later.lines) << ::testing::PrintToString(later.log);
  EXPECT_EQ(answers[0], FolderJson({{"ok", true}, {"value", code}}));
  std::vector<std::string> states;
  for (std::size_t i = 2; i < answers.size(); ++i) states.push_back(answers[i]["value"].value("state", ""));
  EXPECT_THAT(states, ::testing::Contains("up_to_date")) << answers.back() << ::testing::PrintToString(later.log);
}

// Changes not yet sent: marks and unsent ops.
std::string waiting_changes(const Sandbox& box) {
  return library_answer(box,
                        "SELECT (SELECT COUNT(*) FROM sync_dirty) + (SELECT COUNT(*) FROM sync_outbox WHERE sent = 0)");
}

// Runs the harness's sync on the computer, a few seconds at a time, until
// `done` holds or a minute has passed.
bool harness_sync_until(const Sandbox& box, const std::function<bool()>& done) {
  for (int i = 0; i < 20; ++i) {
    folder_harness(box, {"sync_now", "{}", "--wait-ms", "3000"});
    if (done()) return true;
  }
  return false;
}

// B's rename through `corvane mcp` waits while B's program is closed; a few
// seconds later A renames the same meeting and sends it. When B's program
// starts, both computers keep A's newer title.
TEST(SyncFolderRoads, ARenameMadeWhileTheProgramWasClosedLosesToANewerOne) {
  qarn_test::TempDir drive;
  Sandbox a, b;
  const auto on_a = folder_harness(a, {"sync_connect_folder", FolderJson{{"path", drive.path().string()}}.dump()});
  ASSERT_TRUE(on_a.answer()["ok"]) << ::testing::PrintToString(on_a.lines) << ::testing::PrintToString(on_a.log);
  const FolderJson join{{"path", drive.path().string()}, {"code", on_a.answer()["value"]["recoveryCode"]}};
  const auto on_b = folder_harness(b, {"sync_connect_folder", join.dump()});
  ASSERT_TRUE(on_b.answer()["ok"]) << ::testing::PrintToString(on_b.lines) << ::testing::PrintToString(on_b.log);
  std::string id;
  {
    auto db = qarn_core::Db::open(a.data() / "corvane.db");
    ASSERT_TRUE(db) << db.error().debug();
    auto made = qarn_core::repo::MeetingRepo(*db).create(
        {.title = "Weekly", .started_at = 1'793'111'400'000, .origin_device = "test box"});
    ASSERT_TRUE(made) << made.error().debug();
    id = made->id;
  }
  const std::string title_query = "SELECT title FROM meetings WHERE id = '" + id + "'";
  ASSERT_TRUE(harness_sync_until(a, [&] { return waiting_changes(a) == "0\n"; })) << waiting_changes(a);
  ASSERT_TRUE(harness_sync_until(b, [&] { return library_answer(b, title_query) == "Weekly\n"; }))
      << library_titles(b);

  // B is closed: an agent renames the meeting there.
  const fs::path tool = qarn_test::source_dir() / "app" / "tests" / "mcp_client" / "call_tool_once.mjs";
  const FolderJson rename_on_b{{"meeting_id", id}, {"title", "Renamed on B"}};
  ASSERT_EQ(b.run("{ " + b.env() + "node " + qarn_test::shell_quoted(tool.string()) + " " +
                  qarn_test::shell_quoted(kCorvane.string()) + " " + qarn_test::shell_quoted(b.data().string()) +
                  " update_meeting " + qarn_test::shell_quoted(rename_on_b.dump()) + " >" +
                  qarn_test::shell_quoted((b.out() / "mcp.out").string()) + "; }"),
            0)
      << file_text(b.out() / "mcp.out") << file_text(b.out() / "run.log");
  ASSERT_EQ(library_answer(b, title_query), "Renamed on B\n");
  std::this_thread::sleep_for(std::chrono::seconds(2));

  // A renames it later and sends it.
  const auto renamed = folder_harness(a, {"rename_meeting", FolderJson{{"id", id}, {"title", "Renamed on A"}}.dump()});
  ASSERT_TRUE(renamed.answer()["ok"]) << ::testing::PrintToString(renamed.lines);
  ASSERT_TRUE(harness_sync_until(a, [&] { return waiting_changes(a) == "0\n"; })) << waiting_changes(a);

  // B's program starts, sends its older rename and takes A's.
  bool settled = false;
  {
    FolderRoadProgram on_b_program(b, "");
    for (int i = 0; i < 120 && !settled; ++i) {
      settled = waiting_changes(b) == "0\n" && library_answer(b, title_query) == "Renamed on A\n";
      if (!settled) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  }
  EXPECT_TRUE(settled) << library_answer(b, title_query) << file_text(b.data() / "logs" / "app.log");
  EXPECT_EQ(file_text(b.out() / "exit.rc"), "0\n");

  // A reads B's rename and keeps its own newer one.
  std::vector<std::string> steps{"sync_now", "{}"};
  for (int i = 0; i < 8; ++i) steps.insert(steps.end(), {"--wait-ms", "1000", "sync_overview", "{}"});
  const auto later = folder_harness(a, steps);
  std::vector<std::string> states;
  for (const auto& answer : later.answers())
    if (answer["value"].is_object()) states.push_back(answer["value"].value("state", ""));
  EXPECT_THAT(states, ::testing::Contains("up_to_date")) << ::testing::PrintToString(later.log);
  EXPECT_EQ(library_answer(a, title_query), "Renamed on A\n");
  EXPECT_EQ(library_answer(a, "SELECT hlc FROM entity_versions WHERE entity = 'meeting'"),
            library_answer(b, "SELECT hlc FROM entity_versions WHERE entity = 'meeting'"));
}

}  // namespace sync_folder_roads_test
}  // namespace corvane::testing
