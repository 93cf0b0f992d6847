#include "corvane/shell/logger.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "file_text.hpp"
#include "qarn_log/panic.hpp"
#include "temp_dir.hpp"

namespace corvane::logger {
namespace {

using qarn_log::Level;
using qarn_test::file_text;
using qarn_test::TempDir;

void put(const std::filesystem::path& p, std::size_t bytes, char fill) {
  std::ofstream(p, std::ios::binary) << std::string(bytes, fill);
}

std::string line_of(std::size_t bytes, char fill) { return std::string(bytes - 1, fill) + "\n"; }

TEST(LogLine, HasUtcTimeLevelTargetAndMessage) {
  struct Case {
    std::int64_t ms;
    Level level;
    std::string expected;
  };
  const Case cases[] = {
      {1741338303042, Level::Warn, "2025-03-07T09:05:03.042Z WARN  corvane::tray: hello\n"},
      {951868799999, Level::Error, "2000-02-29T23:59:59.999Z ERROR corvane::tray: hello\n"},
      {-5, Level::Info, "1970-01-01T00:00:00.000Z INFO  corvane::tray: hello\n"},
      {0, Level::Debug, "1970-01-01T00:00:00.000Z DEBUG corvane::tray: hello\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_line(c.ms, c.level, "corvane::tray", "hello"), c.expected);
  // A message with line feeds is kept as it is.
  EXPECT_EQ(format_line(0, Level::Info, "qarn_core", "a\nb"), "1970-01-01T00:00:00.000Z INFO  qarn_core: a\nb\n");
}

TEST(LogFilter, OwnTargetsFromInfoOthersFromWarn) {
  struct Case {
    Level level;
    std::string_view target;
    bool passes;
  };
  const Case cases[] = {
      {Level::Info, "corvane::tray", true},     {Level::Debug, "corvane::tray", false},
      {Level::Info, "qarn_audio::capture", true}, {Level::Trace, "qarn_core", false},
      {Level::Info, "hyper::client", false},    {Level::Warn, "hyper::client", true},
      {Level::Error, "webkit", true},           {Level::Info, "qarnish", false},
  };
  for (const auto& c : cases) EXPECT_EQ(passes(c.level, c.target), c.passes) << c.target;
}

struct LogFolder {
  TempDir dir;
  std::filesystem::path log = dir.path() / "app.log";
  std::filesystem::path one = dir.path() / "app.log.1";
  std::filesystem::path two = dir.path() / "app.log.2";

  std::unique_ptr<RotatingFile> open(std::uint64_t max_bytes = kMaxBytes, Opener opener = append) {
    int fd = append(log).value();
    auto size = std::filesystem::file_size(log);
    return std::make_unique<RotatingFile>(log, fd, size, max_bytes, kKeep, std::move(opener));
  }
};

TEST(RotatingFile, RotatesBeforeALineWouldPassTheLimit) {
  LogFolder f;
  put(f.log, kMaxBytes - 50, 'o');
  auto file = f.open();
  file->write_line(line_of(100, 'n'));
  EXPECT_EQ(file_text(f.log), line_of(100, 'n'));
  EXPECT_EQ(std::filesystem::file_size(f.one), kMaxBytes - 50);
  EXPECT_FALSE(std::filesystem::exists(f.two));
}

TEST(RotatingFile, LineReachingTheLimitExactlyStaysThenNextRotates) {
  LogFolder f;
  put(f.log, kMaxBytes - 100, 'o');
  auto file = f.open();
  file->write_line(line_of(100, 'a'));
  EXPECT_EQ(std::filesystem::file_size(f.log), kMaxBytes);
  EXPECT_FALSE(std::filesystem::exists(f.one));
  file->write_line(line_of(10, 'b'));
  EXPECT_EQ(file_text(f.log), line_of(10, 'b'));
  EXPECT_EQ(std::filesystem::file_size(f.one), kMaxBytes);
}

TEST(RotatingFile, KeepsTwoOlderFilesAndOverlongLinesGoToAnEmptyFile) {
  LogFolder f;
  auto file = f.open(100);
  file->write_line(line_of(200, 'a'));  // empty file: written whole, no rotation
  EXPECT_EQ(std::filesystem::file_size(f.log), 200u);
  EXPECT_FALSE(std::filesystem::exists(f.one));
  for (char c : {'b', 'c', 'd'}) file->write_line(line_of(60, c));
  EXPECT_EQ(file_text(f.log), line_of(60, 'd'));
  EXPECT_EQ(file_text(f.one), line_of(60, 'c'));
  EXPECT_EQ(file_text(f.two), line_of(60, 'b'));
  EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "app.log.3"));
}

// When no new current file can be created after a rotation, later lines are
// dropped without pushing the rotated copies out, until creation works again.
TEST(RotatingFile, NeverDropsRotatedFilesWhileNoCurrentFileExists) {
  LogFolder f;
  bool disk_full = false;
  auto file = f.open(100, [&](const std::filesystem::path& p) -> std::expected<int, std::string> {
    if (disk_full) return std::unexpected("cannot open: no space");
    return append(p);
  });
  for (char c : {'a', 'b'}) file->write_line(line_of(60, c));
  disk_full = true;
  file->write_line(line_of(60, 'c'));  // rotates a and b along, then fails to open
  EXPECT_FALSE(std::filesystem::exists(f.log));
  EXPECT_EQ(file_text(f.one), line_of(60, 'b'));
  EXPECT_EQ(file_text(f.two), line_of(60, 'a'));
  for (int i = 0; i < 3; ++i) file->write_line(line_of(60, 'x'));
  EXPECT_EQ(file_text(f.one), line_of(60, 'b'));
  EXPECT_EQ(file_text(f.two), line_of(60, 'a'));

  disk_full = false;
  file->write_line(line_of(60, 'e'));
  EXPECT_EQ(file_text(f.log), line_of(60, 'e'));
  EXPECT_EQ(file_text(f.one), line_of(60, 'b'));
}

TEST(LogDir, FollowsTheDataFolderAndNeedsAHome) {
  ::unsetenv("CORVANE_DATA_DIR");
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("HOME", "/home/ann", 1);
  EXPECT_EQ(log_dir("com.tallowby.corvane"), "/home/ann/.local/share/com.tallowby.corvane/logs");
  ::setenv("XDG_DATA_HOME", "/data", 1);
  EXPECT_EQ(entry_log_dir(), "/data/com.tallowby.corvane/logs");
  ::setenv("CORVANE_DATA_DIR", "/srv/corvane", 1);
  EXPECT_EQ(entry_log_dir(), "/srv/corvane/logs");

  ::unsetenv("CORVANE_DATA_DIR");
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  EXPECT_EQ(entry_log_dir(), std::nullopt);
  start();  // no folder: runs on without a log
  qarn_log::error("corvane::tray", "goes nowhere");

  TempDir dir;
  put(dir.path() / "file", 1, 'x');
  ::setenv("CORVANE_DATA_DIR", (dir.path() / "file").c_str(), 1);
  ::testing::internal::CaptureStderr();
  start();
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "no log file: cannot make " + (dir.path() / "file" / "logs").string() + ": Not a directory\n");
}

TEST(LogInit, ReportsAFolderThatCannotBeMade) {
  TempDir dir;
  put(dir.path() / "file", 1, 'x');
  auto r = init(dir.path() / "file" / "logs");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("cannot make " + (dir.path() / "file" / "logs").string() + ": ")) << r.error();
}

// The logger is process-wide and set once, so the case that installs it
// runs in a process of its own (the test program started again for it
// alone): the tests run after it in this one keep the test log.
bool writes_filtered_lines_and_panics(std::ostream& said) {
  TempDir dir;
  auto folder = dir.path() / "data" / "logs";
  if (auto done = init(folder); !done) {
    said << "init: " << done.error();
    return false;
  }

  qarn_log::info("corvane::tray", "shown {}", 1);
  qarn_log::debug("corvane::tray", "hidden");
  qarn_log::info("hyper::client", "hidden");
  qarn_log::warn("hyper::client", "shown {}", 2);

  ::testing::internal::CaptureStderr();
  auto worker = qarn_log::spawn_named("qarn-test-worker", [] { throw std::runtime_error("boom"); });
  worker.join();
  std::string report = ::testing::internal::GetCapturedStderr();
  bool ok = true;
  if (report.find("thread 'qarn-test-worker' panicked at qarn-test-worker: std::runtime_error: boom") ==
      std::string::npos) {
    said << "panic report: " << report << "\n";
    ok = false;
  }

  std::string text = file_text(folder / "app.log");
  const std::regex expected(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z INFO  corvane::tray: shown 1
\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z WARN  hyper::client: shown 2
\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z ERROR corvane::logger: panic: panicked at qarn-test-worker: std::runtime_error: boom
)");
  if (!std::regex_match(text, expected)) {
    said << "app.log: " << text << "\n";
    ok = false;
  }

  auto again = init(folder);
  if (again.has_value() ||
      again.error() != "attempted to set a logger after the logging system was already initialized") {
    said << "a second init was not refused as expected\n";
    ok = false;
  }
  return ok;
}

TEST(LogInit, WritesFilteredLinesAndPanicsOfWorkerThreads) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::ostringstream said;
        const bool ok = writes_filtered_lines_and_panics(said);
        std::fputs(said.str().c_str(), stderr);
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace corvane::logger
