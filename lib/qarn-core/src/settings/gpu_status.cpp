#include "qarn_core/settings/gpu_status.hpp"

#include <fmt/format.h>

namespace qarn_core::gpu_guard {

std::string debug_text(const BusyReason& reason) {
  struct Render {
    std::string operator()(const Fullscreen&) const { return "Fullscreen"; }
    std::string operator()(const Vram& v) const { return fmt::format("Vram {{ free_mb: {} }}", v.free_mb); }
    std::string operator()(const Game& g) const { return fmt::format("Game {{ exe: {:?} }}", g.exe); }
    std::string operator()(const NoGpu&) const { return "NoGpu"; }
  };
  return std::visit(Render{}, reason);
}

std::string debug_text(const GpuStatus& status) {
  if (const auto* busy = std::get_if<Busy>(&status)) return fmt::format("Busy({})", debug_text(busy->reason));
  return "Free";
}

}  // namespace qarn_core::gpu_guard
