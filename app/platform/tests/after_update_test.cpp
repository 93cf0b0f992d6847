// The after-update helper of the real program: started from inside a bundle
// with the id of the quitting app, it waits for that process to end and then
// starts the bundle's program with --hidden, passing the data folder only
// when it is set.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "desktop_sandbox.hpp"

namespace corvane::testing {
namespace {

using ::testing::HasSubstr;

// A bundle whose Info.plist names a stand-in that writes what it was started
// with, beside a copy of the real program acting as the helper.
fs::path make_helper_bundle(const fs::path& root, const fs::path& record) {
  const auto programs = root / "Orvek.app" / "Contents" / "MacOS";
  fs::create_directories(programs);
  std::ofstream(root / "Orvek.app" / "Contents" / "Info.plist")
      << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
      << "<key>CFBundleIdentifier</key><string>com.tallowby.corvane</string>"
      << "<key>CFBundleShortVersionString</key><string>0.7.0</string>"
      << "<key>CFBundleExecutable</key><string>starter</string></dict></plist>\n";
  std::ofstream(programs / "starter") << "#!/bin/sh\necho \"$* data=${CORVANE_DATA_DIR-unset}\" > '"
                                      << record.string() << ".part' && mv '" << record.string() << ".part' '"
                                      << record.string() << "'\n";
  fs::permissions(programs / "starter", fs::perms(0755));
  std::error_code linked;
  fs::create_hard_link(kCorvane, programs / "corvane-helper", linked);
  if (linked) fs::copy_file(kCorvane, programs / "corvane-helper");
  return programs / "corvane-helper";
}

std::string wait_for_record(const fs::path& record) {
  for (int i = 0; i < 100 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return file_text(record);
}

TEST(AfterUpdate, WaitsForTheOldAppThenStartsTheNewOneHidden) {
  struct Case {
    std::string data_dir;  // empty: set to nothing
    std::string seen;
  };
  for (const Case& c : {Case{"/srv/orvek", "--hidden data=/srv/orvek"}, Case{"", "--hidden data=unset"}}) {
    Sandbox box;
    const auto record = box.out() / "started";
    const auto helper = make_helper_bundle(box.root(), record);
    // The old app is a child of the shell, which reaps it when it ends.
    const auto began = std::chrono::steady_clock::now();
    const int code = box.run("bash -c 'sleep 0.7 & env -i PATH=/usr/bin:/bin CORVANE_DATA_DIR=" + c.data_dir + " " +
                             helper.string() + " --after-update $!'");
    EXPECT_EQ(code, 0) << file_text(box.out() / "run.log");
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(600));
    EXPECT_EQ(wait_for_record(record), c.seen + "\n");
  }
}

}  // namespace
}  // namespace corvane::testing
