// Captures the log records written while a test runs. The process-wide
// logger can be installed once, so every capture shares one logger and
// starts from an empty record list.
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qarn_log/log.hpp"

namespace qarn_core::pipeline::testing_support {

class LogCapture {
 public:
  LogCapture() {
    static Sink* sink = [] {
      auto owned = std::make_unique<Sink>();
      Sink* raw = owned.get();
      (void)qarn_log::set_logger(std::move(owned));
      qarn_log::set_max_level(qarn_log::LevelFilter::Info);
      return raw;
    }();
    sink_ = sink;
    std::lock_guard lock(sink_->mutex);
    sink_->lines.clear();
  }

  std::vector<std::string> lines() const {
    std::lock_guard lock(sink_->mutex);
    return sink_->lines;
  }
  bool contains(std::string_view text) const {
    auto all = lines();
    return std::any_of(all.begin(), all.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
  }

 private:
  struct Sink final : qarn_log::Logger {
    bool enabled(const qarn_log::Metadata&) const override { return true; }
    void log(const qarn_log::Record& record) override {
      std::lock_guard lock(mutex);
      lines.emplace_back(record.message);
    }
    void flush() override {}
    mutable std::mutex mutex;
    std::vector<std::string> lines;
  };
  Sink* sink_;
};

}  // namespace qarn_core::pipeline::testing_support
