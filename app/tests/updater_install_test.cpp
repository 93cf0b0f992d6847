// Putting a staged update in the app's place: the swap, its two-step and
// copying fallbacks, the rollback when the new program cannot start, and the
// refusals that leave the running app as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "corvane/updater/install.hpp"
#include "corvane/updater/mac.hpp"
#include "corvane/updater/mac_install.hpp"
#include "app/src/updater/detached_start.hpp"
#include "temp_dir.hpp"
#include "updater_test_support.hpp"

namespace corvane::updater {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using mac_install::InstallSystem;
using qarn_core::update::parse_version;
using updater_test::TestSigner;

const TestSigner& install_signer() {
  static const TestSigner signer(7);
  return signer;
}

// Every entry under a folder: kind, permission bits and contents or target.
std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const auto status = it->symlink_status();
    const auto perms = static_cast<int>(status.permissions());
    std::string what;
    if (fs::is_symlink(status))
      what = "link " + fs::read_symlink(it->path()).string();
    else if (fs::is_directory(status))
      what = fmt::format("folder {:o}", perms);
    else
      what = fmt::format("file {:o} {}", perms, updater_test::read_text(it->path()));
    tree[fs::relative(it->path(), root).string()] = what;
  }
  return tree;
}

struct Started {
  fs::path program;
  pid_t pid = 0;
};

// An installed 0.6.2 at <root>/Applications/Orvek.app and a signed 0.7.0
// staged at <root>/updates/0.7.0/Orvek.app.
class InstallPlace : public ::testing::Test {
 protected:
  void SetUp() override {
    apps = dir.path() / "Applications";
    bundle = updater_test::make_bundle(apps, "0.6.2");
    updater_test::sign_bundle(bundle, install_signer());
    staged = updater_test::make_bundle(dir.path() / "updates" / "0.7.0", "0.7.0");
    updater_test::sign_bundle(staged, install_signer());
    old_tree = tree_of(bundle);
    new_tree = tree_of(staged);
    system = InstallSystem::real();
    system.running_bundle = [this] { return bundle; };
    system.check = [](const fs::path& app, const check::Version& version) -> std::optional<std::string> {
      auto checked = mac::check_bundle(app, version, install_signer().public_hex());
      if (!checked) return checked.error().text;
      return std::nullopt;
    };
    system.start = [this](const fs::path& program, pid_t pid) -> std::optional<std::string> {
      started = Started{program, pid};
      return std::nullopt;
    };
    system.pid = 4242;
  }

  auto install(const std::string& version = "0.7.0") {
    return mac_install::install(staged, *parse_version(version), system);
  }
  fs::path backup() const { return mac_install::sibling(bundle, mac_install::kBackupSuffix); }
  fs::path incoming() const { return mac_install::sibling(bundle, mac_install::kNewSuffix); }

  qarn_test::TempDir dir;
  fs::path apps, bundle, staged;
  std::map<std::string, std::string> old_tree, new_tree;
  InstallSystem system;
  std::optional<Started> started;
};

TEST_F(InstallPlace, SwapsTheNewVersionInAndStartsItsHelper) {
  ASSERT_TRUE(install().has_value());
  EXPECT_EQ(tree_of(bundle), new_tree);
  EXPECT_EQ(tree_of(backup()), old_tree);
  EXPECT_FALSE(fs::exists(incoming()));
  EXPECT_FALSE(fs::exists(staged));
  ASSERT_TRUE(started);
  EXPECT_EQ(started->program, bundle / "Contents/MacOS/corvane");
  EXPECT_EQ(started->pid, 4242);

  mac_install::remove_leftovers(bundle);
  EXPECT_FALSE(fs::exists(backup()));
  EXPECT_EQ(tree_of(bundle), new_tree);
}

TEST_F(InstallPlace, WithoutOneStepSwapItRenamesInTwoSteps) {
  system.exchange = [](const fs::path&, const fs::path&) { return std::make_error_code(std::errc::invalid_argument); };
  ASSERT_TRUE(install().has_value());
  EXPECT_EQ(tree_of(bundle), new_tree);
  EXPECT_EQ(tree_of(backup()), old_tree);
  EXPECT_FALSE(fs::exists(incoming()));
}

TEST_F(InstallPlace, AStagedBundleOnAnotherFileSystemIsCopiedWithItsLinks) {
  const auto real_rename = system.rename;
  system.rename = [&](const fs::path& from, const fs::path& to) {
    if (from == staged) return std::make_error_code(std::errc::cross_device_link);
    return real_rename(from, to);
  };
  ASSERT_TRUE(install().has_value());
  EXPECT_EQ(tree_of(bundle), new_tree);
  EXPECT_TRUE(fs::is_symlink(bundle / "Contents/Frameworks/A.framework/Current"));
  EXPECT_EQ(tree_of(staged), new_tree) << "the staged copy stays in its version folder";
}

TEST_F(InstallPlace, ANewProgramThatCannotStartPutsTheOldAppBack) {
  system.start = mac_install::InstallSystem::real().start;
  fs::permissions(staged / "Contents/MacOS/corvane", fs::perms(0644));
  updater_test::sign_bundle(staged, install_signer());
  auto installed = install();
  ASSERT_FALSE(installed.has_value());
  EXPECT_EQ(installed.error().text(), "the new version could not be started (Permission denied)");
  EXPECT_EQ(tree_of(bundle), old_tree);
  EXPECT_FALSE(fs::exists(backup()));
  EXPECT_FALSE(fs::exists(incoming()));
}

TEST_F(InstallPlace, WithoutOneStepSwapAFailedStartStillPutsTheOldAppBack) {
  system.exchange = [](const fs::path&, const fs::path&) { return std::make_error_code(std::errc::invalid_argument); };
  system.start = [](const fs::path&, pid_t) { return std::optional<std::string>("Exec format error"); };
  auto installed = install();
  ASSERT_FALSE(installed.has_value());
  EXPECT_EQ(installed.error().text(), "the new version could not be started (Exec format error)");
  EXPECT_EQ(tree_of(bundle), old_tree);
  EXPECT_FALSE(fs::exists(backup()));
  EXPECT_FALSE(fs::exists(incoming()));
}

TEST_F(InstallPlace, RefusedBundlesLeaveTheAppAndTheStagedCopyAlone) {
  updater_test::write_text(staged / "Contents/MacOS/corvane-engine", "changed after signing", fs::perms(0755));
  new_tree = tree_of(staged);
  auto installed = install();
  ASSERT_FALSE(installed.has_value());
  EXPECT_THAT(installed.error().text(), HasSubstr("changed after it was signed"));
  EXPECT_EQ(tree_of(bundle), old_tree);
  EXPECT_EQ(tree_of(staged), new_tree);
  EXPECT_FALSE(fs::exists(incoming()));

  auto older = install("0.6.1");
  ASSERT_FALSE(older.has_value());
  EXPECT_EQ(tree_of(bundle), old_tree);
}

TEST_F(InstallPlace, PermissionRefusalsInAWritableFolderAreAppManagement) {
  struct Case {
    bool folder_writable;
    bool app_management;
  };
  for (auto c : {Case{true, true}, Case{false, false}}) {
    system.rename = [](const fs::path&, const fs::path&) { return std::make_error_code(std::errc::operation_not_permitted); };
    system.writable = [&](const fs::path&) { return c.folder_writable; };
    auto installed = install();
    ASSERT_FALSE(installed.has_value());
    const auto* refused = std::get_if<sys::LaunchError::AppManagement>(&installed.error().value);
    ASSERT_EQ(refused != nullptr, c.app_management) << installed.error().text();
    if (refused) {
      EXPECT_TRUE(refused->staged_intact);
      EXPECT_EQ(installed.error().text(),
                "Linux did not let Orvek replace itself (a file permission refused it) (Operation not permitted)");
    } else {
      EXPECT_EQ(installed.error().text(), "the new version could not be moved beside the app (Operation not permitted)");
    }
    EXPECT_EQ(tree_of(bundle), old_tree);
  }
}

TEST_F(InstallPlace, AnAppThatCannotReplaceItselfSaysWhereTheNewVersionIs) {
  system.running_bundle = [] {
    return qarn_support::Result<fs::path, std::string>(std::unexpected(std::string("not in a bundle")));
  };
  auto installed = install();
  ASSERT_FALSE(installed.has_value());
  EXPECT_THAT(installed.error().text(),
              HasSubstr("so it cannot replace itself. Move Orvek to its install folder and open it from there, or "
                        "download the new version from https://updates.tallowby.com/orvek/download/"));
  EXPECT_EQ(tree_of(bundle), old_tree);
}

TEST(InstallPaths, BundlesSiblingsAndApprovalTexts) {
  EXPECT_EQ(mac::bundle_of("/opt/Orvek.app/Contents/MacOS/corvane"), fs::path("/opt/Orvek.app"));
  for (const char* not_bundled : {"/opt/orvek/corvane", "/opt/Orvek/Contents/MacOS/corvane",
                                  "/opt/Orvek.app/MacOS/corvane", "/Orvek.app/Contents/Linux/corvane"})
    EXPECT_EQ(mac::bundle_of(not_bundled), std::nullopt) << not_bundled;
  EXPECT_EQ(mac_install::sibling("/Applications/Orvek.app", ".update-new"), fs::path("/Applications/.Orvek.app.update-new"));
  EXPECT_EQ(mac_install::approval::fill("{version} and {version}!", *parse_version("1.2.3")), "1.2.3 and 1.2.3!");
}

TEST(InstallPaths, RemovingTakesLinksThemselvesAndSaysWhenNothingWasThere) {
  qarn_test::TempDir dir;
  const auto target = dir.path() / "kept";
  updater_test::write_text(target / "file", "x");
  fs::create_directory_symlink(target, dir.path() / "link");
  EXPECT_EQ(mac_install::remove_any(dir.path() / "link"), true);
  EXPECT_TRUE(fs::exists(target / "file"));
  EXPECT_EQ(mac_install::remove_any(dir.path() / "link"), false);
  EXPECT_EQ(mac_install::remove_any(target), true);
  EXPECT_FALSE(fs::exists(target));
}

// As another account, a folder owned by root is not writable.
TEST(InstallPaths, AFolderOfAnotherAccountIsNotWritable) {
  qarn_test::TempDir dir;
  const auto folder = dir.path() / "Applications";
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms(0755));
  fs::permissions(dir.path(), fs::perms(0755));
  EXPECT_TRUE(mac::writable(folder));
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
    ::_exit(mac::writable(folder) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The program started to finish an update outlives us: it holds its three
// standard streams and nothing else of ours, such as a socket left open
// across exec.
TEST(StartDetached, HoldsNothingOfOursButItsThreeStandardStreams) {
  qarn_test::TempDir dir;
  const int held = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(held, 0);
  const std::string pid_file = (dir.path() / "pid").string();
  const std::string script = "echo $$ > '" + pid_file + ".part' && mv '" + pid_file + ".part' '" + pid_file +
                             "' && exec sleep 30";
  ASSERT_EQ(start_detached("/bin/sh", {"-c", script}), std::nullopt);
  const auto text_of = [](const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  // Once it is `sleep`, what it holds is what the start gave it.
  std::string pid;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (pid.empty() && fs::exists(pid_file)) pid = text_of(pid_file).substr(0, text_of(pid_file).find('\n'));
    if (!pid.empty() && text_of(fs::path("/proc") / pid / "comm") == "sleep\n") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(pid.empty());
  std::vector<std::string> held_by_it;
  for (const auto& entry : fs::directory_iterator(fs::path("/proc") / pid / "fd"))
    held_by_it.push_back(entry.path().filename().string());
  std::sort(held_by_it.begin(), held_by_it.end());
  EXPECT_EQ(held_by_it, (std::vector<std::string>{"0", "1", "2"}));
  ::kill(std::stoi(pid), SIGKILL);
  ::close(held);
}

}  // namespace
}  // namespace corvane::updater
