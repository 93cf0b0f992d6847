// The state of the graphics card as a GPU probe reads it: free, or busy with
// the reason it cannot be used now.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace qarn_core::gpu_guard {

struct Fullscreen {
  friend bool operator==(const Fullscreen&, const Fullscreen&) = default;
};
struct Vram {
  std::uint64_t free_mb = 0;
  friend bool operator==(const Vram&, const Vram&) = default;
};
struct Game {
  std::string exe;
  friend bool operator==(const Game&, const Game&) = default;
};
struct NoGpu {
  friend bool operator==(const NoGpu&, const NoGpu&) = default;
};

// In this order: a full-screen program, too little free video memory, a game,
// no usable card.
using BusyReason = std::variant<Fullscreen, Vram, Game, NoGpu>;

struct Free {
  friend bool operator==(const Free&, const Free&) = default;
};
struct Busy {
  BusyReason reason;
  friend bool operator==(const Busy&, const Busy&) = default;
};
using GpuStatus = std::variant<Free, Busy>;

// The log rendering: "Free", or "Busy(Vram { free_mb: 512 })" and the like.
std::string debug_text(const BusyReason& reason);
std::string debug_text(const GpuStatus& status);

}  // namespace qarn_core::gpu_guard
