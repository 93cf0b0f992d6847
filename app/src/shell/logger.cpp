// The program's one log file, `app.log` in the `logs` folder of the data folder, with size-based rotation to
// `app.log.1` and `app.log.2`.
#include "corvane/shell/logger.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "qarn_core/library/paths.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_log/panic.hpp"
#include "qarn_support/civil_days.hpp"

namespace corvane::logger {
namespace {

std::string os_text(int err) { return std::system_category().message(err); }

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t done = ::write(fd, bytes.data(), bytes.size());
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(done));
  }
  return true;
}

void install_crash_hook() {
  qarn_log::PanicHook previous = qarn_log::take_panic_hook();
  qarn_log::set_panic_hook([previous = std::move(previous)](const qarn_log::PanicInfo& info) {
    if (qarn_log::max_level() != qarn_log::LevelFilter::Off) {
      qarn_log::log(qarn_log::Level::Error, kTarget, std::string_view("panic: " + qarn_log::describe(info)));
    }
    // The standard report is never suppressed.
    if (previous) previous(info);
  });
}

}  // namespace

std::optional<std::filesystem::path> log_dir(std::string_view app_folder) {
  std::filesystem::path base;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (xdg && std::filesystem::path(xdg).is_absolute()) {
    base = xdg;
  } else if (home) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    return std::nullopt;
  }
  return base / app_folder / kLogFolder;
}

std::optional<std::filesystem::path> entry_log_dir() {
  if (auto data = qarn_core::paths::data_dir_override()) return *data / kLogFolder;
  return log_dir(qarn_core::paths::kAppFolder);
}

qarn_support::Result<int, std::string> append(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(fmt::format("cannot open {}: {}", path.string(), os_text(errno)));
  return fd;
}

std::string format_line(std::int64_t unix_ms, qarn_log::Level level, std::string_view target,
                        std::string_view message) {
  using namespace std::chrono;
  std::int64_t ms = unix_ms < 0 ? 0 : unix_ms;
  sys_days day{days{ms / qarn_support::kDayMs}};
  year_month_day date{day};
  std::int64_t of_day = ms % qarn_support::kDayMs;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z {:<5} {}: {}\n", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), of_day / 3'600'000,
                     of_day / 60'000 % 60, of_day / 1000 % 60, of_day % 1000, qarn_log::level_name(level), target,
                     message);
}

bool passes(qarn_log::Level level, std::string_view target) {
  bool own = target.starts_with("corvane") || target.starts_with("qarn_");
  return static_cast<int>(level) <= static_cast<int>(own ? qarn_log::Level::Info : qarn_log::Level::Warn);
}

RotatingFile::RotatingFile(std::filesystem::path path, int fd, std::uint64_t size, std::uint64_t max_bytes,
                           unsigned keep, Opener opener)
    : path_(std::move(path)), fd_(fd), size_(size), max_bytes_(max_bytes), keep_(keep), opener_(std::move(opener)) {}

RotatingFile::~RotatingFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::filesystem::path RotatingFile::numbered(unsigned n) const {
  return std::filesystem::path(path_.string() + "." + std::to_string(n));
}

bool RotatingFile::rotate() {
  std::error_code ignored;
  std::filesystem::remove(numbered(keep_), ignored);
  for (unsigned n = keep_ - 1; n >= 1; --n) {
    std::error_code ec;
    if (std::filesystem::exists(numbered(n), ec)) {
      std::filesystem::rename(numbered(n), numbered(n + 1), ec);
      if (ec) return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(path_, numbered(1), ec);
  if (ec) return false;
  // From here on there is no current file until one can be opened: close the
  // handle that now points at the rotated copy.
  ::close(fd_);
  fd_ = -1;
  auto fresh = opener_(path_);
  if (!fresh) return false;
  fd_ = *fresh;
  size_ = 0;
  return true;
}

void RotatingFile::write_line(std::string_view line) {
  if (fd_ < 0) {
    // The last rotation moved the file aside but no new one could be made.
    // Rotating again now would push the kept copies out with nothing to
    // replace them, so try only to create the current file.
    auto fresh = opener_(path_);
    if (!fresh) return;
    fd_ = *fresh;
    size_ = 0;
  }
  if (size_ > 0 && size_ + line.size() > max_bytes_ && !rotate()) return;
  if (write_all(fd_, line)) size_ += line.size();
}

bool FileLogger::enabled(const qarn_log::Metadata& metadata) const {
  return passes(metadata.level, metadata.target);
}

void FileLogger::log(const qarn_log::Record& record) {
  if (!passes(record.level, record.target)) return;
  std::string line = format_line(qarn_core::now_ms(), record.level, record.target, record.message);
  std::lock_guard lock(mutex_);
  file_->write_line(line);
}

void FileLogger::flush() { std::lock_guard lock(mutex_); }

qarn_support::Result<void, std::string> init(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(fmt::format("cannot make {}: {}", folder.string(), ec.message()));
  auto path = folder / kLogFile;
  int fd = QARN_TRY(append(path));
  struct stat st {};
  std::uint64_t size = ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  auto file = std::make_unique<RotatingFile>(path, fd, size);
  QARN_CHECK(qarn_log::set_logger(std::make_unique<FileLogger>(std::move(file))));
  qarn_log::set_max_level(qarn_log::LevelFilter::Info);
  install_crash_hook();
  return {};
}

void start() {
  auto folder = entry_log_dir();
  if (!folder) return;
  if (auto done = init(*folder); !done) {
    std::string text = fmt::format("no log file: {}\n", done.error());
    std::fputs(text.c_str(), stderr);
  }
}

}  // namespace corvane::logger
