#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "qarn_detect/proc_fs.hpp"
#include "temp_dir.hpp"

namespace proc_fs_test {

namespace fs = std::filesystem;
namespace proc_fs = qarn_detect::proc_fs;

// A process table of the test's own: each pid a folder with its exe link,
// a sandbox root and control groups.
class FakeProc : public ::testing::Test {
 protected:
  fs::path process(int pid, const std::string& exe) {
    const fs::path dir = root() / std::to_string(pid);
    fs::create_directories(dir / "root");
    fs::create_symlink(exe, dir / "exe");
    std::ofstream(dir / "cgroup") << "0::/user.slice/user-1000.slice/session-2.scope\n";
    return dir;
  }
  fs::path root() const { return dir_.path() / "proc"; }

  qarn_test::TempDir dir_{"proc-fs"};
};

TEST_F(FakeProc, ReadsTheExecutableAndOwner) {
  process(42, "/usr/bin/zoom");
  EXPECT_EQ(proc_fs::exe_path(42, root()), "/usr/bin/zoom");
  EXPECT_EQ(proc_fs::owner(42, root()), static_cast<std::uint32_t>(::getuid()));
  EXPECT_EQ(proc_fs::exe_path(43, root()), std::nullopt);
  EXPECT_EQ(proc_fs::owner(0, root()), std::nullopt);
  process(44, std::string("/usr/bin/\xff", 10));
  EXPECT_EQ(proc_fs::exe_path(44, root()), std::nullopt) << "not UTF-8";
}

TEST_F(FakeProc, FindsTheFlatpakOrSnapAroundAProcess) {
  const fs::path flatpak = process(10, "/app/bin/zoom");
  std::ofstream(flatpak / "root" / ".flatpak-info")
      << "[Runtime]\nname=org.freedesktop.Platform\n\n[Application]\nname=us.zoom.Zoom\nruntime=x\n";
  const fs::path snap = process(11, "/snap/zoom-client/1/zoom");
  std::ofstream(snap / "cgroup") << "0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
                                    "snap.zoom-client.zoom-client.1234.scope\n";
  const fs::path blank = process(12, "/app/bin/x");
  std::ofstream(blank / "root" / ".flatpak-info") << "[Application]\nname=  \n";
  process(13, "/usr/bin/firefox");

  EXPECT_EQ(proc_fs::package_id(10, root()), "us.zoom.Zoom");
  EXPECT_EQ(proc_fs::package_id(11, root()), "zoom-client");
  EXPECT_EQ(proc_fs::package_id(12, root()), std::nullopt);
  EXPECT_EQ(proc_fs::package_id(13, root()), std::nullopt);
}

TEST_F(FakeProc, ListsTheUsersRunningProgramsInPidOrder) {
  process(300, "/usr/bin/b");
  process(20, "/usr/bin/a");
  fs::create_directories(root() / "self");
  fs::create_directories(root() / "21");  // a process whose executable cannot be read
  const auto me = static_cast<std::uint32_t>(::getuid());
  EXPECT_EQ(proc_fs::running_exe_paths(me, root()), (std::vector<std::string>{"/usr/bin/a", "/usr/bin/b"}));
  EXPECT_TRUE(proc_fs::running_exe_paths(me + 1, root()).empty());
}

TEST(ProcFs, ReadsThisProcess) {
  auto exe = proc_fs::exe_path(::getpid());
  ASSERT_TRUE(exe);
  EXPECT_EQ(fs::path(*exe).filename(), "qarn_detect_tests");
}

}  // namespace proc_fs_test
