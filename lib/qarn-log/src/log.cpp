#include "qarn_log/log.hpp"

#include <atomic>

namespace qarn_log {
namespace {

std::atomic<Logger*> g_logger{nullptr};
std::atomic<LevelFilter> g_max_level{LevelFilter::Off};

constexpr std::string_view kAlreadySet =
    "attempted to set a logger after the logging system was already initialized";

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "TRACE";
}

std::expected<void, std::string> set_logger(std::unique_ptr<Logger> logger) {
  Logger* expected = nullptr;
  if (!g_logger.compare_exchange_strong(expected, logger.get())) {
    return std::unexpected(std::string(kAlreadySet));
  }
  // Records may be written from any thread until the very end of the
  // process, so the logger is never destroyed.
  (void)logger.release();
  return {};
}

void set_max_level(LevelFilter level) { g_max_level.store(level); }

LevelFilter max_level() { return g_max_level.load(); }

bool enabled(Level level, std::string_view target) {
  if (static_cast<int>(level) > static_cast<int>(g_max_level.load(std::memory_order_relaxed))) return false;
  Logger* logger = g_logger.load(std::memory_order_acquire);
  return logger != nullptr && logger->enabled({level, target});
}

void log(Level level, std::string_view target, std::string_view message) {
  if (static_cast<int>(level) > static_cast<int>(g_max_level.load(std::memory_order_relaxed))) return;
  Logger* logger = g_logger.load(std::memory_order_acquire);
  if (logger) logger->log({level, target, message});
}

}  // namespace qarn_log
