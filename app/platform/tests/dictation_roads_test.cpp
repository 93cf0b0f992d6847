// Dictation through the real program on an X11 desktop: under Xvfb with a
// session bus and a private sound server, a second launch with
// "--toggle-dictation" starts and stops a take while speech plays into the
// microphone; the fake engine beside the program hears "um hello world uh".
// dictation_session.sh drives each road and leaves what the entry and the
// clipboard held; the history row is read from the library. The shortcut's
// roads (dictation_keys_session.sh) press the chord with XTest, while other
// X clients hold chords where the road needs them taken.
#include <gtest/gtest.h>

#include "desktop_sandbox.hpp"
#include "qarn_core/models/catalog.hpp"
#include "test_paths.hpp"

namespace corvane::testing {
namespace {

class DictationRoads : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program finds its engine beside itself, so it runs from a folder
    // where the engine is the fake one.
    fs::create_directories(bin());
    fs::copy_file(kCorvane, bin() / "corvane", fs::copy_options::overwrite_existing);
    const std::string engine = "#!/bin/sh\nexec '" + qarn_test::from_test_program(QARN_FAKE_ENGINE).string() +
                               "' --words um,hello,world,uh --state '" + (box_.root() / "engine").string() +
                               "' \"$@\"\n";
    fs::create_directories(box_.root() / "engine");
    std::ofstream(bin() / "corvane-engine") << engine;
    fs::permissions(bin() / "corvane-engine", fs::perms::owner_all);
    for (const std::string_view id : {"parakeet-tdt-0.6b-v2-int8", "silero-vad"}) {
      const fs::path folder = box_.data() / "models" / std::string(id);
      fs::create_directories(folder);
      std::ofstream(folder / ".ok") << *qarn_core::models::catalog::sha256_of(id);
    }
  }

  fs::path bin() const { return box_.root() / "bin"; }

  void drive(const std::string& road, std::string_view script_name = "dictation_session.sh") {
    const fs::path script = qarn_test::source_dir() / "app" / "platform" / "tests" / std::string(script_name);
    const int code = box_.run_in_session(
        script.string() + " " + (bin() / "corvane").string() + " " + box_.out().string() + " " + road, 150);
    EXPECT_EQ(code, 0) << file_text(box_.out() / "run.log");
    EXPECT_EQ(file_text(box_.out() / "problems"), "") << file_text(box_.data() / "logs" / "app.log");
  }

  std::string out(std::string_view name) const { return file_text(box_.out() / std::string(name)); }

  Sandbox box_;
};

TEST_F(DictationRoads, TheTextIsPastedIntoTheFocusedEntryAndTheClipboardComesBack) {
  drive("paste");
  EXPECT_EQ(out("entry.txt"), "Hello world\n") << out("zenity.log");
  EXPECT_EQ(out("clipboard.txt"), "before");
  EXPECT_EQ(out("history.txt"), "paste|Zenity|Hello world\n") << file_text(box_.data() / "logs" / "app.log");
}

TEST_F(DictationRoads, AKeyboardGrabOrHeldKeysOnlyCopyTheText) {
  for (const std::string road : {"grab", "held"}) {
    drive(road);
    EXPECT_EQ(out("entry.txt"), "\n") << road;
    EXPECT_EQ(out("clipboard.txt"), "Hello world") << road;
    EXPECT_EQ(out("history.txt"), "copy|Zenity|Hello world\n") << road << file_text(box_.data() / "logs" / "app.log");
    fs::remove_all(box_.data());
    SetUp();
  }
}

TEST_F(DictationRoads, APasswordFieldOnlyGetsTheTextCopied) {
  drive("password");
  EXPECT_EQ(out("entry.txt"), "\n");
  EXPECT_EQ(out("clipboard.txt"), "Hello world");
  EXPECT_EQ(out("history.txt"), "copy|Zenity|Hello world\n") << file_text(box_.data() / "logs" / "app.log");
}

TEST_F(DictationRoads, ACopiedTextOutlivesTheProgramWithAClipboardManager) {
  drive("kept");
  EXPECT_EQ(out("clipboard.txt"), "Hello world");
  EXPECT_EQ(out("kept.txt"), "Hello world") << out("keeper.out") << out("xclip.log");
  EXPECT_EQ(out("history.txt"), "copy|Zenity|Hello world\n") << file_text(box_.data() / "logs" / "app.log");
}

TEST_F(DictationRoads, TheShortcutIsSavedHeldForOneTakeAndThePillStaysOutOfTheWay) {
  drive("keys", "dictation_keys_session.sh");
  EXPECT_EQ(out("saved.txt"), "Alt+Space\n");
  EXPECT_EQ(out("overlay.txt"), "X=392\nY=472\nWIDTH=240\nHEIGHT=56\non top\nfocus kept\npointer passes\n");
  // The tap after the hold made no take and sent nothing to the engine.
  EXPECT_EQ(out("takes.txt"), "1\n") << file_text(box_.data() / "logs" / "app.log");
  EXPECT_EQ(out("transcribes.txt"), "1\n");
  EXPECT_EQ(out("entry.txt"), "Hello world\n");
}

TEST_F(DictationRoads, ChordsOtherClientsHoldAreSkippedAndNeverSaved) {
  const std::pair<std::string, std::string> roads[] = {{"taken", "Ctrl+Alt+Shift+Space\n"}, {"both", "no file\n"}};
  for (const auto& [road, saved] : roads) {
    drive(road, "dictation_keys_session.sh");
    EXPECT_EQ(out("saved.txt"), saved) << road << file_text(box_.data() / "logs" / "app.log");
    fs::remove_all(box_.data());
    SetUp();
  }
}

TEST_F(DictationRoads, EscapeWithTheChordHeldCancelsTheTake) {
  drive("cancel", "dictation_keys_session.sh");
  EXPECT_EQ(out("saved.txt"), "Ctrl+Alt+Space\n");
  EXPECT_EQ(out("takes.txt"), "0\n") << file_text(box_.data() / "logs" / "app.log");
  EXPECT_EQ(out("transcribes.txt"), "0\n");
}

}  // namespace
}  // namespace corvane::testing
