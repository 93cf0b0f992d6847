// Two computers sync through a plain folder with the real programs:
// cmd-harness makes a group in the folder on the first and joins it on the
// second with the recovery code typed in capitals; then the real program
// runs on each under Xvfb, and a meeting imported on the first reaches the
// second's library while its title never lies in the folder in the clear.
// The second shows the same recovery code and is up to date.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include "cmd_harness_run.hpp"
#include "desktop_sandbox.hpp"

namespace corvane::testing {
namespace sync_folder_roads_test {

using FolderJson = nlohmann::json;

const fs::path kFolderSession = qarn_test::source_dir() / "app" / "platform" / "tests" / "sync_session.sh";
constexpr std::string_view kFolderRoadTitle = "beta planning";

HarnessRun folder_harness(const Sandbox& box, const std::vector<std::string>& steps) {
  fs::create_directories(box.data());
  return run_harness_steps(box.data(), steps, box.env() + "CMD_HARNESS_SYNC=1");
}

// The titles in the computer's library, as sqlite3 prints them.
std::string library_titles(const Sandbox& box) {
  const fs::path printed = box.out() / "titles.txt";
  box.run("{ sqlite3 " + shell_quoted((box.data() / "corvane.db").string()) + " 'SELECT title FROM meetings' >" +
          shell_quoted(printed.string()) + "; }");
  return file_text(printed);
}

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
    FolderRoadProgram on_a_program(a, "--import-dir " + shell_quoted(notes.string()));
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
  EXPECT_EQ(a.run("grep -r -F " + shell_quoted(kFolderRoadTitle) + " " + shell_quoted(drive.path().string())), 1);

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

}  // namespace sync_folder_roads_test
}  // namespace corvane::testing
