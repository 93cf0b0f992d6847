#include "qarn_core/models/recommend.hpp"

#include <fmt/core.h>

#include <algorithm>

namespace qarn_core::models::recommend {
namespace {

using catalog::Task;
using hardware::Gpu;
using hardware::GpuVendor;
using hardware::rounded_gib;

constexpr std::string_view kSummaryModel = "qwen2.5:7b";
// A card with this much memory (rounded) could run the GPU engine's model.
constexpr std::uint64_t kGpuEngineGib = 16;
// Enough of a card's own memory to run the summary model.
constexpr std::uint64_t kSummaryCardGib = 8;
// Enough shared memory on Apple silicon, and enough main memory to run it on
// the processor at all.
constexpr std::uint64_t kSummaryUnifiedGib = 16;
constexpr std::uint64_t kSummaryProcessorGib = 32;

constexpr std::string_view kGpuEngineReady = "The GPU engine is set up on this computer, so {} gives the most "
                                             "accurate transcripts.";
constexpr std::string_view kCardWithoutEngine = "Your {} GB NVIDIA card could run the GPU engine, but the GPU engine "
                                                "is not set up on this computer, so {} on the processor is "
                                                "recommended.";
constexpr std::string_view kAnyProcessor = "{} is accurate and runs on any processor.";
constexpr std::string_view kDictation = "{} starts fast on any processor, which dictation needs.";
constexpr std::string_view kCardMemory = "Your graphics card has {} GB of its own memory, enough to run {} on your "
                                         "own AI server.";
constexpr std::string_view kAppleMemory = "Apple silicon with {} GB of memory runs {} well on your own AI server.";
constexpr std::string_view kSlowProcessor = "With {} GB of memory this computer can run {} on its processor, but "
                                            "summaries will be slow.";
constexpr std::string_view kTooLittleMemory = "This computer does not have the memory to run a summary model well, "
                                              "so use an AI key, or your own AI server on a bigger computer.";

std::string_view name_of(std::string_view id) { return catalog::find(id)->name; }

// The largest known memory of the discrete cards `counts` accepts.
std::optional<std::uint64_t> largest_vram(const hardware::Hardware& hardware, auto counts) {
  std::optional<std::uint64_t> largest;
  for (const Gpu& gpu : hardware.gpus)
    if (!gpu.integrated && gpu.vram && counts(gpu)) largest = std::max(largest.value_or(0), *gpu.vram);
  return largest;
}

Recommendation transcription(const hardware::Hardware& hardware, bool gpu_ready) {
  const std::string fallback(catalog::kDefaultSpeechModel);
  if (gpu_ready)
    return {fmt::format(kGpuEngineReady, name_of(catalog::kGpuSpeechModel)), std::string(catalog::kGpuSpeechModel)};
  const auto nvidia = largest_vram(hardware, [](const Gpu& gpu) { return gpu.vendor == GpuVendor::Nvidia; });
  if (nvidia && rounded_gib(*nvidia) >= kGpuEngineGib)
    return {fmt::format(kCardWithoutEngine, rounded_gib(*nvidia), name_of(fallback)), fallback};
  return {fmt::format(kAnyProcessor, name_of(fallback)), fallback};
}

Recommendation summaries(const hardware::Hardware& hardware) {
  const std::string model(kSummaryModel);
  const std::uint64_t gpu_gb = rounded_gib(largest_vram(hardware, [](const Gpu&) { return true; }).value_or(0));
  const std::uint64_t ram_gb = rounded_gib(hardware.ram.value_or(0));
  if (gpu_gb >= kSummaryCardGib) return {fmt::format(kCardMemory, gpu_gb, name_of(model)), model};
  const bool apple = std::ranges::any_of(hardware.gpus, [](const Gpu& gpu) { return gpu.vendor == GpuVendor::Apple; });
  const std::uint64_t enough = apple ? kSummaryUnifiedGib : kSummaryProcessorGib;
  if (ram_gb < enough) return {std::string(kTooLittleMemory), std::nullopt};
  if (apple) return {fmt::format(kAppleMemory, ram_gb, name_of(model)), model};
  return {fmt::format(kSlowProcessor, ram_gb, name_of(model)), model};
}

}  // namespace

Recommendation recommend(Task task, const hardware::Hardware& hardware, bool gpu_ready) {
  switch (task) {
    case Task::Transcription: return transcription(hardware, gpu_ready);
    case Task::Dictation: break;
    case Task::Summaries: return summaries(hardware);
  }
  const std::string_view model = catalog::kDefaultSpeechModel;
  return {fmt::format(kDictation, name_of(model)), std::string(model)};
}

}  // namespace qarn_core::models::recommend
