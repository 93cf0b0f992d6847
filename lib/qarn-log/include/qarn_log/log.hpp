// The process-wide logging facade. Every library and both programs write
// records (level, target, message) through it; the program installs the one
// logger that decides where they go. Until a logger is installed, and above
// the global maximum level, records are dropped before they are formatted.
//
// Targets name the writing module, for example "qarn_audio::capture" or
// "corvane::tray"; each module keeps its target as a constant.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace qarn_log {

// Ordered from most to least severe.
enum class Level { Error = 1, Warn, Info, Debug, Trace };

// The global maximum: records above it are discarded; Off discards all.
enum class LevelFilter { Off = 0, Error, Warn, Info, Debug, Trace };

// "ERROR", "WARN", "INFO", "DEBUG" or "TRACE".
std::string_view level_name(Level level);

struct Metadata {
  Level level;
  std::string_view target;
};

struct Record {
  Level level;
  std::string_view target;
  std::string_view message;
};

class Logger {
 public:
  virtual ~Logger() = default;
  virtual bool enabled(const Metadata& metadata) const = 0;
  virtual void log(const Record& record) = 0;
  virtual void flush() = 0;
};

// Installs the process's logger, which then lives until the process ends. A
// second call is refused with a text saying so, and the first logger stays.
[[nodiscard]] std::expected<void, std::string> set_logger(std::unique_ptr<Logger> logger);

void set_max_level(LevelFilter level);
LevelFilter max_level();

// Whether a record of this level and target would reach the logger.
bool enabled(Level level, std::string_view target);

void log(Level level, std::string_view target, std::string_view message);

template <class... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (!enabled(level, target)) return;
  log(level, target, std::string_view(fmt::format(format, std::forward<Args>(args)...)));
}

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Error, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Warn, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Info, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Debug, target, format, std::forward<Args>(args)...);
}

}  // namespace qarn_log
