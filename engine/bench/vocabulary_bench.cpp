// What a large vocabulary adds to a transcription request before recognition
// starts: reading the request line and turning the vocabulary into hot words.
// A 100,000-entry vocabulary should add well under a second.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <string>
#include <vector>

#include "corvane_engine/asr.hpp"
#include "qarn_engine_proto/types.hpp"

namespace {

namespace proto = qarn_engine_proto;

// Distinct terms with some repeats, spaces and case, as users' lists have.
std::vector<std::string> vocabulary(std::size_t size) {
  std::vector<std::string> terms;
  terms.reserve(size);
  for (std::size_t i = 0; i < size; ++i) {
    terms.push_back(i % 10 == 9 ? terms[i / 2] : fmt::format("Term{} Product {}", i, i % 997));
  }
  return terms;
}

void HotWordsFromVocabulary(benchmark::State& state) {
  const auto terms = vocabulary(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(corvane_engine::asr::hotwords(terms));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(HotWordsFromVocabulary)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void ReadTranscribeRequestWithVocabulary(benchmark::State& state) {
  proto::TranscribeReq request;
  request.audio_path = "/tmp/meeting/mic.wav";
  request.language = "en";
  request.lexicon = vocabulary(static_cast<std::size_t>(state.range(0)));
  const std::string line = proto::encode_request(proto::Request{1, request});
  for (auto _ : state) benchmark::DoNotOptimize(proto::decode_request(line));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}
BENCHMARK(ReadTranscribeRequestWithVocabulary)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
