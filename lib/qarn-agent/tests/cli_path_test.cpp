#include "qarn_agent/cli_path.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "lib/qarn-core/tests/env_guard.hpp"
#include "temp_dir.hpp"

namespace cli_path_test {
namespace fs = std::filesystem;
using qarn_agent::cli_path::Folders;
using qarn_core::testing::EnvGuard;

void write_program(const fs::path& path, bool executable) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\n";
  ::chmod(path.c_str(), executable ? 0755 : 0644);
}

void make_nvm(const fs::path& home, std::string_view name, bool with_bin) {
  const fs::path version = home / ".nvm/versions/node" / name;
  fs::create_directories(with_bin ? version / "bin" : version);
}

TEST(CliPath, SearchOrderKeepsPathPositionsAndDropsRepeats) {
  const fs::path home = "/home/ann";
  const Folders dirs = qarn_agent::cli_path::search_dirs("/usr/bin:/usr/local/bin/", home, true);
  const Folders expected{"/usr/bin",           "/usr/local/bin/",    home / ".local/bin",
                         "/opt/homebrew/bin",  home / ".npm-global/bin", home / ".volta/bin",
                         home / ".bun/bin",    home / ".claude/local"};
  EXPECT_EQ(dirs, expected);
}

TEST(CliPath, FindsOnlyExecutableFilesInSearchOrder) {
  qarn_test::TempDir tmp("cli-path-find");
  const fs::path early = tmp / "early", later = tmp / "later", home = tmp / "home";
  write_program(early / "claude", false);
  fs::create_directories(later / "codex");  // a folder is no program
  write_program(later / "claude", true);
  write_program(tmp / "real-codex", true);
  fs::create_directories(home / ".local/bin");
  fs::create_symlink(tmp / "real-codex", home / ".local/bin/codex");
  EnvGuard path("PATH", early.string() + ":" + later.string());

  EXPECT_EQ(qarn_agent::cli_path::find_cli("claude", home), later / "claude");
  EXPECT_EQ(qarn_agent::cli_path::find_cli("codex", home), home / ".local/bin/codex");
}

TEST(CliPath, NewestNvmVersionIsNumericAndNeedsBin) {
  qarn_test::TempDir home("cli-path-nvm");
  EXPECT_EQ(qarn_agent::cli_path::newest_nvm_bin(home.path()), std::nullopt);
  for (const char* name : {"v18.20.4", "v20.9.0", "v20.11.1", "system"}) make_nvm(home.path(), name, true);
  make_nvm(home.path(), "v22.0.0", false);
  EXPECT_EQ(qarn_agent::cli_path::newest_nvm_bin(home.path()), home / ".nvm/versions/node/v20.11.1/bin");

  using V = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;
  EXPECT_EQ(qarn_agent::cli_path::parse_node_version("20.11.1.4"), V(20, 11, 1));
  EXPECT_EQ(qarn_agent::cli_path::parse_node_version("+1.2.3"), V(1, 2, 3));
  for (const char* bad : {"20.11", "20.x.1", "", "1..2", "-1.2.3"})
    EXPECT_EQ(qarn_agent::cli_path::parse_node_version(bad), std::nullopt) << bad;
}

TEST(CliPath, ChildPathPutsProgramFoldersFirst) {
  qarn_test::TempDir tmp("cli-path-child");
  const fs::path home = fs::canonical(tmp.path());
  make_nvm(home, "v20.11.1", true);
  const fs::path nvm_bin = home / ".nvm/versions/node/v20.11.1/bin";
  write_program(nvm_bin / "claude-real", true);
  fs::create_directories(home / ".local/bin");
  fs::create_symlink(nvm_bin / "claude-real", home / ".local/bin/claude");

  const std::string got =
      qarn_agent::cli_path::child_path(home / ".local/bin/claude", home, "/usr/bin:/usr/local/bin");
  const std::string expected = (home / ".local/bin").string() + ":" + nvm_bin.string() +
                               ":/opt/homebrew/bin:/usr/local/bin:" + (home / ".npm-global/bin").string() + ":" +
                               (home / ".volta/bin").string() + ":" + (home / ".bun/bin").string() + ":" +
                               (home / ".claude/local").string() + ":/usr/bin";
  EXPECT_EQ(got, expected);

  // A bare name adds no folder of its own; without a home only the fixed
  // folders are added; a folder holding the separator keeps the PATH given.
  EXPECT_EQ(qarn_agent::cli_path::child_path("no-such-claude", std::nullopt, "/bin"),
            "/opt/homebrew/bin:/usr/local/bin:/bin");
  EXPECT_EQ(qarn_agent::cli_path::child_path("/odd:dir/claude", std::nullopt, "/bin"), "/bin");
  EXPECT_EQ(qarn_agent::cli_path::child_path("/odd:dir/claude", std::nullopt, std::nullopt), "");
}

TEST(CliPath, EmptyHomeIsNoHomeAndResolutionSaysNotFound) {
  qarn_test::TempDir tmp("cli-path-none");
  {
    EnvGuard home("HOME", "");
    EXPECT_EQ(qarn_agent::install::default_home(), std::nullopt);
  }
  EnvGuard path("PATH", tmp.path().string());
  EXPECT_EQ(qarn_agent::cli_path::resolution_line(tmp / "home"),
            "agent CLIs: claude not found, codex not found (PATH " + tmp.path().string() + ")");
}

}  // namespace cli_path_test
