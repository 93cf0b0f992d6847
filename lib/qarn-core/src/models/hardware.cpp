#include "qarn_core/models/hardware.hpp"

#include <fmt/core.h>

#include <algorithm>

#include "models/hardware_sys.hpp"

namespace qarn_core::models::hardware {
namespace {

constexpr std::uint64_t kMiB = 1'048'576;
constexpr std::uint64_t kGiB = 1'073'741'824;

std::uint64_t vram_or_zero(const Gpu& gpu) { return gpu.vram.value_or(0); }

// The card the summary names: the discrete one with the most memory (the
// later one on a tie), else the first.
const Gpu* summarised_gpu(const std::vector<Gpu>& gpus) {
  const Gpu* picked = nullptr;
  for (const auto& gpu : gpus)
    if (!gpu.integrated && (picked == nullptr || vram_or_zero(gpu) >= vram_or_zero(*picked))) picked = &gpu;
  if (picked == nullptr && !gpus.empty()) picked = &gpus.front();
  return picked;
}

std::string graphics_text(const std::vector<Gpu>& gpus) {
  const Gpu* gpu = summarised_gpu(gpus);
  if (gpu == nullptr) return "no graphics card found";
  if (gpu->vendor == GpuVendor::Apple) return gpu->name;
  if (gpu->integrated) return fmt::format("{} (built-in graphics)", gpu->name);
  if (gpu->vram) return fmt::format("{} ({})", gpu->name, memory_text(*gpu->vram));
  return gpu->name;
}

}  // namespace

std::uint64_t rounded_gib(std::uint64_t bytes) { return bytes / kGiB + (bytes % kGiB >= kGiB / 2 ? 1 : 0); }

std::string memory_text(std::uint64_t bytes) {
  if (const auto gib = rounded_gib(bytes); gib > 0) return fmt::format("{} GB", gib);
  return fmt::format("{} MB", bytes / kMiB);
}

std::string Hardware::summary() const {
  std::string out = fmt::format("{} {}", cpu.cores, cpu.cores == 1 ? "core" : "cores");
  if (ram) out += fmt::format(", {} memory", memory_text(*ram));
  return out + ", " + graphics_text(gpus);
}

HardwareSummary HardwareSummary::of(const Hardware& hardware) {
  return HardwareSummary{.os = hardware.os,
                         .cpu = hardware.cpu,
                         .ram_bytes = hardware.ram,
                         .gpus = hardware.gpus,
                         .free_disk_bytes = hardware.free_disk,
                         .on_battery = hardware.on_battery,
                         .summary = hardware.summary()};
}

std::vector<Gpu> dedup(std::vector<Gpu> gpus) {
  std::ranges::stable_sort(gpus, [](const Gpu& a, const Gpu& b) {
    if (a.name != b.name) return a.name < b.name;
    return vram_or_zero(a) > vram_or_zero(b);
  });
  const auto repeated = std::ranges::unique(gpus, {}, &Gpu::name);
  gpus.erase(repeated.begin(), repeated.end());
  return gpus;
}

Hardware probe_at(const std::filesystem::path& root) {
  Hardware hardware;
  hardware.cpu = Cpu{.name = sys::cpu_name(root), .cores = sys::cores(), .features = sys::features(root)};
  hardware.ram = sys::memory(root);
  hardware.gpus = dedup(sys::gpus(root));
  hardware.os = Os::Linux;
  return hardware;
}

Hardware probe() { return probe_at("/"); }

}  // namespace qarn_core::models::hardware
