// The Linux side of the hardware probe: each part read from the kernel's
// files under a root folder ("/" on a running system, a fixture tree in
// tests). Every reader gives none, 1 or an empty list for what it cannot
// read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "qarn_core/models/hardware.hpp"

namespace qarn_core::models::hardware::sys {

// The first "model name" of <root>/proc/cpuinfo, its words joined by single
// blanks.
std::optional<std::string> cpu_name(const std::filesystem::path& root);
// The processors this process may run on (its CPU affinity); 1 when that
// cannot be read.
std::uint32_t cores();
// The SIMD features this build knows, in their fixed order, that the first
// "flags" (x86) or "Features" (Arm) line of <root>/proc/cpuinfo lists.
std::vector<std::string> features(const std::filesystem::path& root);
// "MemTotal" of <root>/proc/meminfo in bytes.
std::optional<std::uint64_t> memory(const std::filesystem::path& root);
// The PCI graphics cards of <root>/sys/class/drm/card<N>/device, unsorted.
std::vector<Gpu> gpus(const std::filesystem::path& root);

}  // namespace qarn_core::models::hardware::sys
