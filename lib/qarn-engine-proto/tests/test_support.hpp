// Helpers shared by the engine client and breaker tests: the shared temporary
// folder and a logger that keeps every record for the test to read.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "qarn_log/log.hpp"
#include "file_text.hpp"
#include "temp_dir.hpp"

namespace qarn_engine_proto::testing {

using qarn_test::file_text;
using qarn_test::TempDir;

inline std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Installed once per test program; each test clears it first.
class CapturedLog final : public qarn_log::Logger {
 public:
  static CapturedLog& get() {
    static CapturedLog* log = [] {
      auto owned = std::make_unique<CapturedLog>();
      CapturedLog* raw = owned.get();
      (void)qarn_log::set_logger(std::move(owned));
      qarn_log::set_max_level(qarn_log::LevelFilter::Trace);
      return raw;
    }();
    return *log;
  }
  bool enabled(const qarn_log::Metadata&) const override { return true; }
  void log(const qarn_log::Record& r) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::string(qarn_log::level_name(r.level)) + " " + std::string(r.target) + ": " +
                     std::string(r.message));
  }
  void flush() override {}

  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Whether a line contains `text`.
  bool has(std::string_view text) const {
    auto all = lines();
    return std::any_of(all.begin(), all.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace qarn_engine_proto::testing
