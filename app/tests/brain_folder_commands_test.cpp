// The brain folder commands through the real command table, under a home
// folder of the test's own: setting the folder up in each mode and every
// refusal, the view after a rebuild and after switching the folder off, the
// native folder picker over a scripted panel layer, and opening the folder
// with a fake opener first on PATH, in cmd-harness and in process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

#include "agent_test_app.hpp"
#include "cmd_harness_run.hpp"
#include "corvane/commands/brain_folder.hpp"
#include "corvane/desktop/mac_dialog.hpp"
#include "qarn_agent/brain/settings.hpp"
#include "scripted_panels.hpp"

namespace corvane::brain_folder_commands_test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::SizeIs;

class BrainFolderCommands : public testing::AgentTestApp {
 protected:
  void SetUp() override {
    AgentTestApp::SetUp();
    if (HasFatalFailure()) return;
    fs::create_directories(home_);
    ::setenv("HOME", home_.c_str(), 1);
  }

  json set(const json& args) { return call("set_brain_folder", args); }
  fs::path brain_file() const { return state_->data_dir / "brain.json"; }

  // An opener that writes how many arguments it got and each on a line.
  fs::path fake_opener(int exit_code) {
    const fs::path bin = dir_.path() / "bin";
    fs::create_directories(bin);
    const fs::path program = bin / "xdg-open";
    testing::put(program, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" + opened_.string() + "\"\nexit " +
                              std::to_string(exit_code) + "\n");
    fs::permissions(program, fs::perms::owner_all);
    return bin;
  }

  fs::path home_ = dir_.path() / "home";
  fs::path opened_ = dir_.path() / "opened.txt";
};

TEST_F(BrainFolderCommands, CreatedWithoutAPathMakesTheDefaultFolder) {
  const json view = value("set_brain_folder", {{"mode", " created "}});
  const std::string made = (home_ / "Documents" / "Orvek Brain").string();
  EXPECT_TRUE(fs::is_directory(made));
  EXPECT_EQ(view, json({{"mode", "created"},
                        {"path", made},
                        {"effectivePath", made},
                        {"defaultPath", made},
                        {"lastSyncAt", nullptr},
                        {"lastError", nullptr},
                        {"pages", 0}}));
  EXPECT_EQ(value("set_brain_folder", {{"mode", "created"}, {"path", "   "}})["path"], made);
  EXPECT_EQ(value("get_brain_folder", json::object())["path"], made);
}

TEST_F(BrainFolderCommands, RefusalsMakeAndSaveNothing) {
  const fs::path missing = dir_.path() / "no-vault";
  struct Case {
    json args;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {{{"mode", "Vault"}, {"path", home_.string()}}, "Choose where the brain folder goes."},
      {{{"mode", "vault"}}, "Choose your notes folder first."},
      {{{"mode", "vault"}, {"path", "  "}}, "Choose your notes folder first."},
      {{{"mode", "created"}, {"path", "notes/brain"}}, "The brain folder must be a full path."},
      {{{"mode", "created"}, {"path", "/"}}, "The brain folder cannot be the top of a drive. Pick a folder inside it."},
      {{{"mode", "vault"}, {"path", missing.string()}}, "That folder was not found. Choose a folder that exists."},
  };
  for (const auto& c : cases) EXPECT_EQ(refused("set_brain_folder", c.args), c.sentence) << c.args.dump();
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_FALSE(fs::exists(brain_file()));
}

TEST_F(BrainFolderCommands, AVaultGetsAnOrvekFolderInside) {
  const fs::path vault = dir_.path() / "Vault";
  fs::create_directories(vault);
  const json view = value("set_brain_folder", {{"mode", "vault"}, {"path", " " + vault.string() + " "}});
  EXPECT_TRUE(fs::is_directory(vault / "Orvek"));
  EXPECT_EQ(view["mode"], "vault");
  EXPECT_EQ(view["path"], vault.string());
  EXPECT_EQ(view["effectivePath"], (vault / "Orvek").string());
  // Saved with the vault as it is when chosen, for every pass to check.
  auto expected = qarn_agent::brain::settings::FolderSetting::vault(vault.string());
  expected.identity = qarn_agent::brain::identity_of(vault);
  ASSERT_TRUE(expected.identity);
  EXPECT_EQ(qarn_agent::brain::settings::load(state_->data_dir).folder, expected);
}

TEST_F(BrainFolderCommands, RebuildShowsThePassAndTurningTheFolderOffKeepsItsTime) {
  EXPECT_EQ(refused("rebuild_brain_folder", json::object()), "No brain folder is set up.");
  value("set_brain_folder", {{"mode", "created"}});
  const json rebuilt = value("rebuild_brain_folder", json::object());
  EXPECT_TRUE(rebuilt["lastSyncAt"].is_number_integer()) << rebuilt.dump();
  EXPECT_EQ(rebuilt["lastError"], json(nullptr));

  const json off = value("set_brain_folder", {{"mode", "none"}, {"path", "/ignored"}});
  EXPECT_EQ(off["path"], json(nullptr));
  EXPECT_EQ(off["effectivePath"], json(nullptr));
  EXPECT_EQ(off["lastError"], json(nullptr));
  EXPECT_EQ(off["pages"], 0);
  EXPECT_EQ(off["lastSyncAt"], rebuilt["lastSyncAt"]);
  EXPECT_TRUE(fs::is_directory(home_ / "Documents" / "Orvek Brain"));
  EXPECT_EQ(refused("rebuild_brain_folder", json::object()), "No brain folder is set up.");
}

TEST_F(BrainFolderCommands, TheHomeFolderIsSavedAndTheReconcilerRefusesIt) {
  value("set_brain_folder", {{"mode", "created"}, {"path", home_.string()}});
  const std::string refusal = refused("rebuild_brain_folder", json::object());
  EXPECT_FALSE(refusal.empty());
  EXPECT_NE(refusal, "The brain folder could not be updated.");
  EXPECT_EQ(value("get_brain_folder", json::object())["lastError"], refusal);
}

TEST_F(BrainFolderCommands, OpeningNeedsAnExistingFolderAndSaysWhenTheOpenerFails) {
  EXPECT_EQ(refused("open_brain_folder", json::object()), "Choose a brain folder first.");
  const fs::path folder = dir_.path() / "Brain";
  value("set_brain_folder", {{"mode", "created"}, {"path", folder.string()}});
  ::setenv("PATH", (fake_opener(0).string() + ":/usr/bin:/bin").c_str(), 1);
  EXPECT_EQ(value("open_brain_folder", json::object()), json(nullptr));
  EXPECT_EQ(testing::file_text(opened_), "1\n" + folder.string() + "\n");

  auto& log = testing::MemoryLog::install();
  ::setenv("PATH", (fake_opener(3).string() + ":/usr/bin:/bin").c_str(), 1);
  EXPECT_EQ(refused("open_brain_folder", json::object()), "The brain folder could not be opened.");
  EXPECT_THAT(log.matching("WARN corvane::commands::brain: open brain folder: "), SizeIs(1));

  fs::remove_all(folder);
  EXPECT_EQ(refused("open_brain_folder", json::object()), "The brain folder was not found: " + folder.string());
}

TEST_F(BrainFolderCommands, TheOpenerGetsAShellLookingNameAsOneArgument) {
  const fs::path folder = dir_.path() / "$(touch pwned)";
  const fs::path bin = fake_opener(0);
  const auto run = testing::run_harness_steps(
      dir_.path(),
      {"set_brain_folder", json({{"mode", "created"}, {"path", folder.string()}}).dump(), "open_brain_folder", "{}"},
      "cd " + qarn_test::shell_quoted(dir_.path().string()) +
          " && env HOME=" + qarn_test::shell_quoted(home_.string()) +
          " PATH=" + qarn_test::shell_quoted(bin.string() + ":/usr/bin:/bin"));
  const auto answers = run.answers();
  ASSERT_THAT(answers, SizeIs(2)) << testing::file_text(opened_);
  EXPECT_EQ(answers[1], json({{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(testing::file_text(opened_), "1\n" + folder.string() + "\n");
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_FALSE(fs::exists(dir_.path() / "pwned"));
  EXPECT_FALSE(fs::exists(home_ / "pwned"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

// The picker over a scripted panel layer, whose person answers as set.
TEST_F(BrainFolderCommands, ThePickerAnswersThePathOrNullFromAFolderPickerThread) {
  auto panels = std::make_shared<testing::ScriptedPanels>();
  app_.states().manage<mac_dialog::PanelLayer>(panels);
  panels->person = [](mac_dialog::AnswerPanel answer) { answer({1, {"/home/u/Notes", "/home/u/Other"}}); };
  EXPECT_EQ(value("pick_brain_folder", json::object()), "/home/u/Notes");
  panels->person = [](mac_dialog::AnswerPanel answer) { answer({0, {}}); };
  EXPECT_EQ(value("pick_brain_folder", json::object()), json(nullptr));
  EXPECT_FALSE(fs::exists(brain_file()));

  EXPECT_THAT(panels->asking_threads(), ElementsAre("folder-picker", "folder-picker"));
  panels->settle();
  ASSERT_THAT(panels->open_requests, SizeIs(2));
  const auto& request = panels->open_requests[0];
  EXPECT_EQ(request.title, "Choose a folder");
  EXPECT_EQ(request.prompt, "Choose");
  EXPECT_EQ(request.pick, mac_dialog::Pick::Folder);
  EXPECT_TRUE(request.can_create_folders);

  auto& log = testing::MemoryLog::install();
  panels->person = [](mac_dialog::AnswerPanel) {};  // closed without an answer
  EXPECT_EQ(refused("pick_brain_folder", json::object()), "The folder picker could not be opened.");
  EXPECT_THAT(log.matching("ERROR corvane::commands::brain::folder_picker: folder picker: "), SizeIs(1));
}

TEST_F(BrainFolderCommands, AReconcilerThatCannotOpenTheLibraryIsLoggedAndNotStarted) {
  auto& log = testing::MemoryLog::install();
  testing::put(dir_.path() / "not-a-folder", "x");
  commands::brain::start_folder(app_, dir_.path() / "not-a-folder" / "corvane.db", state_->data_dir);
  EXPECT_THAT(log.matching("ERROR corvane::commands::brain: cannot start the brain folder reconciler: "), SizeIs(1));
  EXPECT_EQ(app_.states().get<commands::brain::FolderHandle>(), nullptr);
}

}  // namespace
}  // namespace corvane::brain_folder_commands_test
