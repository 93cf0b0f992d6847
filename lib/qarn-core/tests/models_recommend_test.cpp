#include <gtest/gtest.h>

#include "qarn_core/models/recommend.hpp"

namespace qarn_core::models::recommend {
namespace models_recommend_test {

using catalog::Task;
using hardware::Gpu;
using hardware::GpuVendor;
using hardware::Hardware;

constexpr std::uint64_t kGiB = 1'073'741'824;
constexpr std::string_view kParakeet = "parakeet-tdt-0.6b-v2-int8";
constexpr std::string_view kTooLittle =
    "This computer does not have the memory to run a summary model well, so use an AI key, or your own AI server on "
    "a bigger computer.";

Hardware with(std::optional<std::uint64_t> ram, std::vector<Gpu> gpus) {
  Hardware h;
  h.ram = ram;
  h.gpus = std::move(gpus);
  return h;
}

Gpu card(GpuVendor vendor, std::optional<std::uint64_t> vram, bool integrated = false) {
  return Gpu{"card", vendor, vram, integrated};
}

Recommendation expect(std::string_view reason, std::optional<std::string_view> id) {
  return {std::string(reason), id ? std::optional<std::string>(*id) : std::nullopt};
}

TEST(ModelRecommendation, FollowsTheCasesOfEachTask) {
  struct Case {
    Task task;
    Hardware hardware;
    bool gpu_ready;
    Recommendation expected;
  };
  const Hardware mac16 = with(16 * kGiB, {card(GpuVendor::Apple, 16 * kGiB, true)});
  const Case cases[] = {
      // Transcription.
      {Task::Transcription, with(8 * kGiB, {}), true,
       expect("The GPU engine is set up on this computer, so Qwen3-ASR 1.7B (GPU engine) gives the most accurate "
              "transcripts.",
              "qwen3-asr-1.7b")},
      {Task::Transcription, with(64 * kGiB, {card(GpuVendor::Nvidia, 16 * kGiB)}), false,
       expect("Your 16 GB NVIDIA card could run the GPU engine, but the GPU engine is not set up on this computer, so "
              "Parakeet TDT 0.6B v2 on the processor is recommended.",
              kParakeet)},
      {Task::Transcription, with(64 * kGiB, {card(GpuVendor::Nvidia, 12 * kGiB), card(GpuVendor::Amd, 24 * kGiB)}),
       false, expect("Parakeet TDT 0.6B v2 is accurate and runs on any processor.", kParakeet)},
      // Dictation, whatever the machine.
      {Task::Dictation, with(64 * kGiB, {card(GpuVendor::Nvidia, 24 * kGiB)}), true,
       expect("Parakeet TDT 0.6B v2 starts fast on any processor, which dictation needs.", kParakeet)},
      // Summaries: a card with its own memory, 7.5 GiB counting as 8.
      {Task::Summaries, with(16 * kGiB, {card(GpuVendor::Amd, 7 * kGiB + kGiB / 2)}), false,
       expect("Your graphics card has 8 GB of its own memory, enough to run Qwen2.5 7B on your own AI server.",
              "qwen2.5:7b")},
      // Apple silicon, where the memory is shared; 15.5 GiB rounds to 16,
      // 15.49 GiB to 15.
      {Task::Summaries, mac16, false,
       expect("Apple silicon with 16 GB of memory runs Qwen2.5 7B well on your own AI server.", "qwen2.5:7b")},
      {Task::Summaries, with(16642998272, {card(GpuVendor::Apple, 16642998272, true)}), false,
       expect("Apple silicon with 16 GB of memory runs Qwen2.5 7B well on your own AI server.", "qwen2.5:7b")},
      {Task::Summaries, with(16632261836, {card(GpuVendor::Apple, 16632261836, true)}), false,
       expect(kTooLittle, std::nullopt)},
      {Task::Summaries, with(8 * kGiB, {card(GpuVendor::Apple, 8 * kGiB, true)}), false,
       expect(kTooLittle, std::nullopt)},
      // Only the processor: slow from 32 GB on.
      {Task::Summaries, with(32 * kGiB, {card(GpuVendor::Nvidia, 6 * kGiB)}), false,
       expect("With 32 GB of memory this computer can run Qwen2.5 7B on its processor, but summaries will be slow.",
              "qwen2.5:7b")},
      {Task::Summaries, with(31 * kGiB, {card(GpuVendor::Intel, std::nullopt, true)}), false,
       expect(kTooLittle, std::nullopt)},
      {Task::Summaries, with(std::nullopt, {}), true, expect(kTooLittle, std::nullopt)},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(recommend(cases[i].task, cases[i].hardware, cases[i].gpu_ready), cases[i].expected) << "case " << i;
}

}  // namespace models_recommend_test
}  // namespace qarn_core::models::recommend
