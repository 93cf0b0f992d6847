// The 16 kHz converter alone, on a minute of noise pushed in decoder-sized
// pieces: 48 kHz (one phase), 44.1 kHz (160 phases), 11.025 kHz (640) and
// 44.056 kHz (read between rows of the finer grid). An hour of 48 kHz audio
// should take well under a second of this, a small part of decoding it.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "qarn_audio/resample.hpp"

namespace {

using qarn_audio::resample::ToMono16k;

constexpr std::size_t kPieceFrames = 1024;  // an AAC frame

std::vector<float> noise(std::size_t samples) {
  std::mt19937 random(1);
  std::uniform_real_distribution<float> full_scale(-1.0f, 1.0f);
  std::vector<float> out(samples);
  for (auto& v : out) v = full_scale(random);
  return out;
}

void ConvertMinuteTo16k(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  const auto channels = static_cast<std::uint16_t>(state.range(1));
  const auto input = noise(std::size_t{60} * rate * channels);
  auto converter = ToMono16k::create(rate, channels);
  if (!converter) {
    state.SkipWithError(converter.error().message().c_str());
    return;
  }
  std::vector<float> out;
  out.reserve(60 * 16000 + 16000);
  for (auto _ : state) {
    out.clear();
    for (std::size_t at = 0; at < input.size(); at += kPieceFrames * channels) {
      std::size_t n = std::min(kPieceFrames * channels, input.size() - at);
      if (!converter->push(std::span(input).subspan(at, n), out)) state.SkipWithError("push failed");
    }
    if (!converter->flush(out)) state.SkipWithError("flush failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(out.size()));
}
BENCHMARK(ConvertMinuteTo16k)
    ->ArgNames({"rate", "channels"})
    ->Args({48000, 1})
    ->Args({48000, 2})
    ->Args({44100, 1})
    ->Args({11025, 1})
    ->Args({44056, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
