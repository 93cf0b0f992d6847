// The program's one log file, `app.log` in the `logs` folder of the data
// folder, with size-based rotation to `app.log.1` and `app.log.2`. Program
// entry sets it up once; from then on every record that passes the filter is
// one line on disk as soon as `log` returns, and a panic in any thread leaves
// its line before the standard report is printed. Shared by the desktop and
// the MCP mode, so nothing here touches the windowing layer.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "qarn_log/log.hpp"
#include "qarn_support/result.hpp"

namespace corvane::logger {

inline constexpr std::string_view kTarget = "corvane::logger";
inline constexpr std::string_view kLogFile = "app.log";
inline constexpr std::string_view kLogFolder = "logs";
inline constexpr std::uint64_t kMaxBytes = 1'048'576;
inline constexpr unsigned kKeep = 2;

// An open file descriptor or the error text of the failed open.
using Opener = std::function<qarn_support::Result<int, std::string>(const std::filesystem::path&)>;

// The default log folder for an application folder name: the user's data
// folder ($XDG_DATA_HOME when absolute, else $HOME/.local/share), then the
// name, then "logs". None when neither is set; an empty HOME is joined like
// any other value.
std::optional<std::filesystem::path> log_dir(std::string_view app_folder);

// The folder program entry uses: "logs" in the CORVANE_DATA_DIR override,
// else `log_dir` of the application folder; none when neither gives one.
std::optional<std::filesystem::path> entry_log_dir();

// Opens a file for appending, creating it with mode 0666 before the umask.
// Error text "cannot open {path}: {reason}".
qarn_support::Result<int, std::string> append(const std::filesystem::path& path);

// One log line: "{time} {level:<5} {target}: {message}\n", the time in UTC to
// the millisecond, for example "2025-03-07T09:05:03.042Z".
std::string format_line(std::int64_t unix_ms, qarn_log::Level level, std::string_view target,
                        std::string_view message);

// Whether the file takes a record: the program's own targets ("corvane...",
// "qarn_...") from Info up, all others from Warn up.
bool passes(qarn_log::Level level, std::string_view target);

// `app.log` and its rotated copies. Not thread-safe: `FileLogger` holds it
// behind its mutex.
class RotatingFile {
 public:
  RotatingFile(std::filesystem::path path, int fd, std::uint64_t size, std::uint64_t max_bytes = kMaxBytes,
               unsigned keep = kKeep, Opener opener = append);
  RotatingFile(const RotatingFile&) = delete;
  RotatingFile& operator=(const RotatingFile&) = delete;
  ~RotatingFile();

  // Writes one whole line, rotating first when it would carry the file past
  // the limit. Failures drop the line; nothing is reported.
  void write_line(std::string_view line);

  std::uint64_t size() const { return size_; }

 private:
  bool rotate();
  std::filesystem::path numbered(unsigned n) const;

  std::filesystem::path path_;
  int fd_;  // -1 while no current file could be created
  std::uint64_t size_;
  std::uint64_t max_bytes_;
  unsigned keep_;
  Opener opener_;
};

class FileLogger final : public qarn_log::Logger {
 public:
  explicit FileLogger(std::unique_ptr<RotatingFile> file) : file_(std::move(file)) {}
  bool enabled(const qarn_log::Metadata& metadata) const override;
  void log(const qarn_log::Record& record) override;
  void flush() override;

 private:
  std::mutex mutex_;
  std::unique_ptr<RotatingFile> file_;
};

// Creates the folder, opens `app.log`, installs the file logger with the
// global level at Info and puts the crash hook in front of the current one.
// Error texts: "cannot make {folder}: {reason}", "cannot open {path}: {reason}",
// or the facade's refusal of a second logger.
qarn_support::Result<void, std::string> init(const std::filesystem::path& folder);

// Program entry's set-up: `init` in `entry_log_dir`, printing "no log file:
// {reason}" to standard error when that fails; without a folder, no log.
void start();

}  // namespace corvane::logger
