#include <gtest/gtest.h>
#include <stdlib.h>

#include "app_test_support.hpp"
#include "corvane/detect/login.hpp"
#include "qarn_detect/autostart.hpp"

namespace detect_login_test {

namespace fs = std::filesystem;
using corvane::testing::MemoryLog;

// The autostart folder of the test's own configuration folder.
class OpenAtLogin : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved_ = old;
    ::setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
  }
  void TearDown() override {
    if (saved_) ::setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
  }
  fs::path entry() const { return dir_.path() / "config" / "autostart" / "com.tallowby.corvane.login.desktop"; }
  std::size_t login_lines() const { return log_.matching("open at login:").size(); }

  MemoryLog& log_ = MemoryLog::install();
  qarn_test::TempDir dir_{"open-at-login"};
  std::optional<std::string> saved_;
};

// An installed copy: the tests' own build folder may be a temporary one,
// which is never registered.
const std::string kInstalledExe = "/opt/orvek/bin/corvane";

TEST_F(OpenAtLogin, WritesTheEntryOnceAndRemovesIt) {
  corvane::detect::login::sync(true, kInstalledExe);
  EXPECT_EQ(qarn_test::file_text(entry()), *qarn_detect::autostart::desktop_entry(kInstalledExe));
  EXPECT_EQ(log_.matching("open at login: on").size(), 1u);

  const std::size_t before = login_lines();
  corvane::detect::login::sync(true, kInstalledExe);
  EXPECT_EQ(login_lines(), before) << "an entry that is already right is left alone, quietly";

  corvane::detect::login::sync(false, kInstalledExe);
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_EQ(log_.matching("open at login: off").size(), 1u);
  corvane::detect::login::sync(false, kInstalledExe);
  EXPECT_EQ(log_.matching("open at login: off").size(), 1u) << "no entry, nothing to say";
}

TEST_F(OpenAtLogin, ACopyInATemporaryFolderIsNotRegistered) {
  corvane::detect::login::sync(true, "/tmp/unpacked/corvane");
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_EQ(log_.matching("open at login: the app runs from a temporary folder").size(), 1u);
}

TEST_F(OpenAtLogin, AnUnreadableEntryIsRemovedWhenOff) {
  fs::create_directories(entry().parent_path());
  corvane::testing::put(entry(), std::string("\xff\xfe", 2));
  corvane::detect::login::sync(false);
  EXPECT_FALSE(log_.matching("open at login: cannot read the autostart entry").empty());
  EXPECT_FALSE(fs::exists(entry()));
}

}  // namespace detect_login_test
