#include "qarn_detect/process_candidates.hpp"

#include <algorithm>

namespace qarn_detect {

std::vector<detector::Candidate> process_candidates(const procs::MicUsers& users, std::int32_t own_pid,
                                                    std::span<const std::string> running_paths,
                                                    std::span<const apps::WindowInfo> windows) {
  std::vector<detector::Candidate> candidates;
  for (const auto& process : users.processes()) {
    if (process.pid >= 0 && process.pid == own_pid) continue;
    const auto app = apps::classify_process(process, running_paths);
    if (!app) continue;
    if (std::ranges::any_of(candidates, [&](const detector::Candidate& c) { return c.app_id == app->id; })) continue;
    candidates.push_back(detector::Candidate::make(*app, apps::meeting_title(*app, windows)));
  }
  return candidates;
}

}  // namespace qarn_detect
