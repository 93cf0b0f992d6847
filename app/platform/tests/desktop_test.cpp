// The real program and the real window under Xvfb, each test with a display,
// a session bus and home folders of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const fs::path kCorvane = fs::path(QARN_BINARY_DIR) / "bin" / "corvane";
const fs::path kProbe = fs::path(QARN_BINARY_DIR) / "app" / "platform" / "corvane_bridge_probe";
const fs::path kSession = fs::path(QARN_SOURCE_DIR) / "app" / "platform" / "tests" / "desktop_session.sh";

class Sandbox {
 public:
  Sandbox() {
    std::string tmpl = (fs::temp_directory_path() / "corvane-desktop-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
    fs::create_directories(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);
    fs::create_directories(root_ / "out");
  }
  ~Sandbox() { fs::remove_all(root_); }

  const fs::path& root() const { return root_; }
  fs::path out() const { return root_ / "out"; }
  fs::path data() const { return root_ / "library"; }

  // The environment every run gets: throw-away home folders, the data folder
  // override, no accessibility bus.
  std::string env() const {
    const std::string t = root_.string();
    return "env -i PATH=/usr/bin:/bin HOME=" + t + " XDG_CACHE_HOME=" + t + "/cache XDG_DATA_HOME=" + t +
           "/data XDG_CONFIG_HOME=" + t + "/config XDG_RUNTIME_DIR=" + t + "/run NO_AT_BRIDGE=1 CORVANE_DATA_DIR=" +
           data().string() + " ";
  }

  // Runs the command in a display and session bus of its own.
  int run_in_session(const std::string& command) const {
    return run(env() + "timeout 120 xvfb-run -a -s '-screen 0 1024x600x24 -nolisten tcp' dbus-run-session -- " +
               command);
  }

  int run(const std::string& command) const {
    const int status = std::system((command + " >>'" + (out() / "run.log").string() + "' 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  fs::path root_;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Desktop, PageCallsCommandsThroughTheRealBridge) {
  Sandbox box;
  EXPECT_EQ(box.run_in_session(kProbe.string()), 0) << slurp(box.out() / "run.log");
  EXPECT_THAT(slurp(box.out() / "run.log"), HasSubstr("probe: PASS"));
}

TEST(Desktop, WindowLoadsAndASecondLaunchHandsOverItsFiles) {
  Sandbox box;
  ASSERT_EQ(box.run_in_session(kSession.string() + " " + kCorvane.string() + " " + box.out().string()), 0);
  EXPECT_EQ(slurp(box.out() / "problems"), "") << slurp(box.data() / "logs" / "app.log");
  EXPECT_EQ(slurp(box.out() / "second.rc"), "0\n");
  const std::string log = slurp(box.data() / "logs" / "app.log");
  // Both launches write their start line; only the first starts the back end.
  std::size_t starts = 0;
  for (std::size_t at = log.find("starting 0.6.2"); at != std::string::npos; at = log.find("starting 0.6.2", at + 1))
    ++starts;
  EXPECT_EQ(starts, 2u);
  EXPECT_THAT(log, HasSubstr("not imported: " + (box.out() / "elsewhere" / "notes.txt").string()));
  EXPECT_TRUE(fs::exists(box.data() / "corvane.db"));

  // A blank screen has a handful of colours; the page's text has many more.
  EXPECT_GT(std::stoi(slurp(box.out() / "colours")), 20);
  if (const char* keep = std::getenv("CORVANE_KEEP_SCREENSHOT")) fs::copy_file(box.out() / "shot.png", keep,
                                                                                fs::copy_options::overwrite_existing);
}

TEST(Desktop, StartModesNeedNoDisplay) {
  struct Case {
    std::string args;
    int code;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"--after-update", 2, "--after-update needs the process id of the app that is quitting"},
      {"--after-update +", 2, "needs the process id"},
      {"--after-update 1", 2, "needs the process id"},
      {"--after-update 2147483647", 1, "--after-update: this program is not inside an app bundle"},
      {"mcp --data-dir /nowhere", 1, "the MCP server is not available in this build yet"},
  };
  for (const auto& c : cases) {
    Sandbox box;
    // No DISPLAY and no session bus: touching the window layer would fail.
    EXPECT_EQ(box.run(box.env() + kCorvane.string() + " " + c.args), c.code) << c.args;
    EXPECT_THAT(slurp(box.out() / "run.log"), HasSubstr(c.says)) << c.args;
    EXPECT_FALSE(fs::exists(box.data())) << c.args;
  }
}

}  // namespace
