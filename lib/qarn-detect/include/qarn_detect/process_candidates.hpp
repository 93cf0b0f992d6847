// The call candidates of one snapshot of microphone users: the detection
// worker calls this on every change and every time it looks again.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "qarn_detect/candidate.hpp"
#include "qarn_detect/procs.hpp"

namespace qarn_detect {

// One candidate per recognised application, the first process in snapshot
// order deciding; this program's own process (`own_pid`) is left out.
// `running_paths` are the executable paths of the user's processes,
// `windows` the open windows (the X server's window list) whose titles name
// the meetings.
std::vector<detector::Candidate> process_candidates(const procs::MicUsers& users, std::int32_t own_pid,
                                                    std::span<const std::string> running_paths,
                                                    std::span<const apps::WindowInfo> windows);

}  // namespace qarn_detect
