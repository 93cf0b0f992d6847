// Pipeline events recorded as lines a test compares, e.g. "progress ID audio 0".
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "qarn_core/pipeline/pipeline.hpp"

namespace qarn_core::pipeline::testing_support {

struct Recorder final : PipelineEvents {
  void progress(std::string_view id, std::string_view stage, float fraction) override {
    std::lock_guard lock(mutex);
    events.push_back(fmt::format("progress {} {} {}", id, stage, fraction));
  }
  void updated(std::string_view id) override {
    std::lock_guard lock(mutex);
    events.push_back(fmt::format("updated {}", id));
  }
  void finished(std::string_view id) override {
    std::lock_guard lock(mutex);
    events.push_back(fmt::format("finished {}", id));
  }
  // The fractions reported for one meeting's stage, in order.
  std::vector<std::string> of_stage(std::string_view id, std::string_view stage) {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    const auto prefix = fmt::format("progress {} {} ", id, stage);
    for (const auto& e : events) {
      if (e.rfind(prefix, 0) == 0) out.push_back(e.substr(prefix.size()));
    }
    return out;
  }
  std::mutex mutex;
  std::vector<std::string> events;
};

}  // namespace qarn_core::pipeline::testing_support
