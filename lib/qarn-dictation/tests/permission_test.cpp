// Dictation's permissions on this desktop: the settings pages opened through
// a fake `xdg-open` put first on PATH, and typing into other programs,
// which a Wayland desktop does not allow.
#include "qarn_dictation/permission.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "file_text.hpp"
#include "temp_dir.hpp"

namespace qarn_dictation::permission {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one test and puts the old value back.
class ScopedPermissionEnv {
 public:
  ScopedPermissionEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedPermissionEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A fake opener that notes its argument and exits with `status`.
fs::path fake_opener(const fs::path& folder, int status) {
  const auto program = folder / "xdg-open";
  std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (folder / "opened.txt").string()
                         << "'\nexit " << status << "\n";
  fs::permissions(program, fs::perms::owner_all);
  return folder / "opened.txt";
}

TEST(DictationPermissions, SettingsOpenAtTheKindsPageOrSayTheyCouldNot) {
  qarn_test::TempDir works;
  const auto opened = fake_opener(works.path(), 0);
  {
    ScopedPermissionEnv path("PATH", (works.path().string() + ":/usr/bin:/bin").c_str());
    EXPECT_TRUE(open_settings(Kind::Microphone).has_value());
    EXPECT_TRUE(open_settings(Kind::Accessibility).has_value());
  }
  EXPECT_EQ(qarn_test::file_text(opened), "settings://privacy/microphone\nsettings://privacy/accessibility\n");

  qarn_test::TempDir fails;
  fake_opener(fails.path(), 3);
  {
    ScopedPermissionEnv path("PATH", (fails.path().string() + ":/usr/bin:/bin").c_str());
    EXPECT_EQ(open_settings(Kind::Microphone), std::unexpected(std::string("Settings could not be opened.")));
  }
  qarn_test::TempDir empty;
  ScopedPermissionEnv path("PATH", empty.path().c_str());
  EXPECT_EQ(open_settings(Kind::Accessibility), std::unexpected(std::string("Settings could not be opened.")));
}

TEST(DictationPermissions, TypingIntoOtherProgramsIsTrustedExceptOnWayland) {
  {
    ScopedPermissionEnv wayland("WAYLAND_DISPLAY", nullptr);
    EXPECT_TRUE(request_accessibility());
    EXPECT_FALSE(accessibility_needed());
  }
  {
    ScopedPermissionEnv wayland("WAYLAND_DISPLAY", "wayland-0");
    EXPECT_FALSE(request_accessibility());
    EXPECT_TRUE(accessibility_needed());
  }
  request_microphone();  // nothing to ask: returns at once
  EXPECT_EQ(to_text(Access::NotAsked), "not_asked");
  EXPECT_EQ(kind_from_text("accessibility"), Kind::Accessibility);
  EXPECT_EQ(kind_from_text("Microphone"), std::nullopt);
}

}  // namespace
}  // namespace qarn_dictation::permission
