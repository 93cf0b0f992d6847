#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <unistd.h>

#include <fstream>

#include "file_text.hpp"
#include "qarn_detect/autostart.hpp"
#include "temp_dir.hpp"

namespace autostart_test {

namespace fs = std::filesystem;
namespace autostart = qarn_detect::autostart;

// Points XDG_CONFIG_HOME at a folder of the test's own, and puts it back.
class ConfigHome : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved_ = old;
    ::setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
  }
  void TearDown() override {
    if (saved_) ::setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
  }
  // The entry's text, none without one; a failed read fails the test.
  std::optional<std::string> entry_text() const {
    auto text = autostart::get(label_);
    EXPECT_TRUE(text) << text.error().text();
    return text ? *text : std::nullopt;
  }
  fs::path entry() const { return dir_.path() / "config" / "autostart" / "com.tallowby.corvane.login.desktop"; }

  qarn_test::TempDir dir_{"autostart"};
  std::optional<std::string> saved_;
  const std::string label_ = autostart::launch_agent_label(autostart::kBundleId);
};

TEST(AutostartEntry, QuotesTheExecutableByTheDesktopEntryRules) {
  struct Case {
    std::string path;
    std::string written;
  };
  const Case cases[] = {
      {"/opt/orvek/corvane", R"("/opt/orvek/corvane")"},
      {"/opt/my apps/corvane", R"("/opt/my apps/corvane")"},
      // Reserved characters get a backslash, which the string rules double.
      {"/opt/a$b/corvane", R"("/opt/a\\$b/corvane")"},
      {"/opt/say \"hi\"/corvane", R"("/opt/say \\"hi\\"/corvane")"},
      {"/opt/a`b\\c/corvane", R"("/opt/a\\`b\\\\c/corvane")"},
      {"/opt/100%/corvane", R"("/opt/100%%/corvane")"},
  };
  for (const auto& c : cases) EXPECT_EQ(autostart::exec_argument(c.path), c.written) << c.path;
}

TEST(AutostartEntry, StartsTheProgramHiddenAndRefusesControlCharacters) {
  EXPECT_EQ(autostart::desktop_entry("/opt/orvek/corvane"),
            "[Desktop Entry]\nType=Application\nName=Orvek\nExec=\"/opt/orvek/corvane\" --hidden\n"
            "Icon=com.tallowby.corvane\nTerminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(autostart::desktop_entry("/opt/100%/corvane"),
            "[Desktop Entry]\nType=Application\nName=Orvek\n"
            "Exec=/bin/sh -c \"exec \\\\\"\\\\$0\\\\\" \\\\\"\\\\$@\\\\\"\" \"/opt/100%%/corvane\" --hidden\n"
            "Icon=com.tallowby.corvane\nTerminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n");
  // C1 controls too: U+009B starts a terminal sequence as ESC [ does.
  for (std::string_view path : {"/opt/or\nvek/corvane", "/opt/or\tvek/corvane", "/opt/or\x7f", "/opt/or\u009b1m",
                                "/opt/or\u0085vek"})
    EXPECT_EQ(autostart::desktop_entry(path), std::nullopt) << path;
}

TEST(AutostartEntry, RegistersOnlyCopiesThatStayWhereTheyAre) {
  const std::pair<const char*, bool> cases[] = {
      {"/usr/lib/corvane/corvane", true},      {"/home/ann/Apps/corvane", true},
      {"/tmp/corvane", false},                 {"/tmp/.mount_OrvekX1/usr/bin/corvane", false},
      {"/home/ann/.mount_Orvek/corvane", false}, {"/media/usb/corvane", false},
      {"/run/media/ann/usb/corvane", false},   {"/var/tmp/x/corvane", false},
      {"/mediaplayer/corvane", true},          {"corvane", true},
  };
  for (const auto& [path, ok] : cases) EXPECT_EQ(autostart::agent_target_ok(path), ok) << path;
}

TEST_F(ConfigHome, WritesReadsAndRemovesTheEntryPastALeftoverTemporary) {
  EXPECT_EQ(autostart::agent_path(label_), entry());
  EXPECT_EQ(entry_text(), std::optional<std::string>());
  fs::create_directories(entry().parent_path());
  std::ofstream(entry().string() + ".tmp") << "left by a crash";

  ASSERT_TRUE(autostart::set(label_, std::string("contents\n")));
  EXPECT_EQ(entry_text(), std::optional<std::string>("contents\n"));
  EXPECT_FALSE(fs::exists(entry().string() + ".tmp"));
  struct stat info {};
  ASSERT_EQ(::stat(entry().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777 & ~0644u, 0u) << "nobody but the owner may change it";

  ASSERT_TRUE(autostart::set(label_, std::nullopt));
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_TRUE(autostart::set(label_, std::nullopt)) << "removing a missing entry succeeds";
}

TEST_F(ConfigHome, NamesTheFailedStep) {
  auto bad_label = autostart::agent_path(".hidden");
  ASSERT_FALSE(bad_label);
  EXPECT_EQ(bad_label.error().text(), "autostart name failed (Linux error 22).");
  EXPECT_FALSE(autostart::agent_path("a/b"));

  fs::create_directories(entry().parent_path());
  std::ofstream(entry()) << std::string("\xff\xfe", 2);
  auto unreadable = autostart::get(label_);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().step, "read autostart entry");

  ::unsetenv("XDG_CONFIG_HOME");
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::unsetenv("HOME");
  auto no_home = autostart::agent_path(label_);
  if (!home.empty()) ::setenv("HOME", home.c_str(), 1);
  ASSERT_FALSE(no_home);
  EXPECT_EQ(no_home.error().text(), "HOME failed (Linux error 2).");
}

// The desktop's own launcher reads the entry back: a path with a space, "$",
// "%" and a double quote reaches the program whole, with only --hidden.
TEST_F(ConfigHome, TheDesktopLauncherPassesOnlyHidden) {
  if (std::system("command -v gio >/dev/null 2>&1") != 0) GTEST_SKIP() << "gio is not installed";
  const fs::path folder = dir_.path() / "my $HOME 100% \"apps\"";
  fs::create_directories(folder);
  const fs::path program = folder / "corvane";
  const fs::path seen = dir_.path() / "seen.txt";
  std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > '" << seen.string() << "'\n";
  fs::permissions(program, fs::perms::owner_all);

  auto contents = autostart::desktop_entry(program.string());
  ASSERT_TRUE(contents);
  ASSERT_TRUE(autostart::set(label_, contents));
  ASSERT_EQ(std::system(("gio launch '" + entry().string() + "' >/dev/null 2>&1").c_str()), 0);
  for (int i = 0; i < 100 && !fs::exists(seen); ++i) ::usleep(50'000);
  ::usleep(100'000);
  EXPECT_EQ(qarn_test::file_text(seen), "[--hidden]\n");
}

}  // namespace autostart_test
