// The speech toolkit called directly, as the engine calls it: the reference
// scripts/bench measures the engine's "vad" and "transcribe" requests
// against. It reads the WAV plainly, feeds the detector the same settings in
// the same blocks, cuts the same recognition chunks (the engine's own plan,
// which costs nothing next to the models) and recognises each with the same
// recogniser settings. What it leaves out is the engine's own work around the
// toolkit: the protocol, decoding through the audio library, progress events
// and turning results into words.
//
// The detector's and recogniser's settings are the engine's own
// (corvane_engine/toolkit_settings.hpp): plain structures, so sharing them
// shares no work; everything that runs is the toolkit called from here.
//
//   toolkit_reference vad|transcribe VAD_MODEL ASR_FOLDER WAV THREADS
//
// Prints what it found ("459 speech segments, 153 chunks, 9756 tokens"), so
// that a run can be checked against the engine's log of the same file.
#include <sherpa-onnx/c-api/c-api.h>

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvane_engine/asr.hpp"
#include "corvane_engine/failure.hpp"
#include "corvane_engine/timeline.hpp"
#include "corvane_engine/toolkit.hpp"
#include "corvane_engine/toolkit_settings.hpp"
#include "corvane_engine/vad.hpp"

namespace {

namespace fs = std::filesystem;
using corvane_engine::failed;
using corvane_engine::Outcome;
using corvane_engine::kSampleRate;
using corvane_engine::vad::Span;

using corvane_engine::vad::kBlock;
using corvane_engine::vad::kBufferSeconds;

template <auto destroy>
struct Release {
  template <class T>
  void operator()(T* p) const { destroy(p); }
};
template <class T, auto destroy>
using Owned = std::unique_ptr<const T, Release<destroy>>;

using Detector = Owned<SherpaOnnxVoiceActivityDetector, SherpaOnnxDestroyVoiceActivityDetector>;
using Segment = Owned<SherpaOnnxSpeechSegment, SherpaOnnxDestroySpeechSegment>;
using Recognizer = Owned<SherpaOnnxOfflineRecognizer, SherpaOnnxDestroyOfflineRecognizer>;
using Stream = Owned<SherpaOnnxOfflineStream, SherpaOnnxDestroyOfflineStream>;
using Recognized = Owned<SherpaOnnxOfflineRecognizerResult, SherpaOnnxDestroyOfflineRecognizerResult>;

void drain(const Detector& detector, std::vector<Span>& spans) {
  while (!SherpaOnnxVoiceActivityDetectorEmpty(detector.get())) {
    Segment segment(SherpaOnnxVoiceActivityDetectorFront(detector.get()));
    SherpaOnnxVoiceActivityDetectorPop(detector.get());
    if (!segment) continue;
    const auto start = static_cast<std::uint64_t>(std::max(segment->start, 0));
    spans.push_back({start, start + static_cast<std::uint64_t>(std::max(segment->n, 0))});
  }
}

// A 16 kHz mono 16-bit WAV with the plain 44-byte header sox writes, as
// samples scaled by 1/32768 as the engine's decoder and the toolkit's reader
// scale them. Not the toolkit's reader: it spends about three seconds of CPU
// on an hour of audio, a cost neither the models' nor the engine's.
Outcome<std::vector<float>> read_wav(const fs::path& path) {
  const auto unreadable = [&] {
    return failed(fmt::format("{} is not a plain 16 kHz mono 16-bit WAV", path.string()));
  };
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  std::array<unsigned char, 44> header{};
  if (!file || std::fread(header.data(), 1, header.size(), file.get()) != header.size()) return unreadable();
  const auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>(header[at] | header[at + 1] << 8); };
  const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  const auto tag = [&](std::size_t at, std::string_view text) {
    return std::string_view(reinterpret_cast<const char*>(header.data()) + at, 4) == text;
  };
  if (!tag(0, "RIFF") || !tag(8, "WAVE") || !tag(12, "fmt ") || u16(20) != 1 || u16(22) != 1 ||
      u32(24) != kSampleRate || u16(34) != 16 || !tag(36, "data"))
    return unreadable();
  std::vector<float> samples(u32(40) / 2);
  std::vector<std::int16_t> block(1 << 16);
  for (std::size_t at = 0; at < samples.size();) {
    const std::size_t n = std::fread(block.data(), 2, std::min(block.size(), samples.size() - at), file.get());
    if (n == 0) return unreadable();
    for (std::size_t i = 0; i < n; ++i) samples[at++] = static_cast<float>(block[i]) / 32768.0f;
  }
  return samples;
}

Outcome<std::vector<Span>> speech_spans(const fs::path& model, std::span<const float> samples) {
  const std::string model_text = corvane_engine::path_text(model);
  const auto config = corvane_engine::vad::detector_config(model_text);
  Detector detector(QARN_TRY(corvane_engine::create_handle(
      [&] { return SherpaOnnxCreateVoiceActivityDetector(&config, kBufferSeconds); }, "cannot load the VAD model")));
  const std::size_t n = samples.size();
  std::vector<Span> spans;
  for (std::size_t begin = 0; begin < n; begin += kBlock) {
    SherpaOnnxVoiceActivityDetectorAcceptWaveform(detector.get(), samples.data() + begin,
                                                  static_cast<std::int32_t>(std::min(kBlock, n - begin)));
    drain(detector, spans);
  }
  SherpaOnnxVoiceActivityDetectorFlush(detector.get());
  drain(detector, spans);
  for (auto& s : spans) s.end = std::min<std::uint64_t>(s.end, n);
  std::erase_if(spans, [](const Span& s) { return s.start >= s.end; });
  return spans;
}

Outcome<Recognizer> load_recognizer(const fs::path& folder, std::int32_t threads) {
  namespace asr = corvane_engine::asr;
  if (!fs::is_regular_file(folder / asr::kBpeVocabFile))
    return failed(fmt::format("{} is missing: run the engine on this models folder once first",
                              (folder / asr::kBpeVocabFile).string()));
  using corvane_engine::path_text;
  const asr::RecognizerPaths paths{path_text(folder / asr::kEncoderFile), path_text(folder / asr::kDecoderFile),
                         path_text(folder / asr::kJoinerFile), path_text(folder / asr::kTokensFile),
                         path_text(folder / asr::kBpeVocabFile)};
  const auto config = asr::recognizer_config(paths, threads, /*full_decoding=*/false);
  return Recognizer(QARN_TRY(corvane_engine::create_handle([&] { return SherpaOnnxCreateOfflineRecognizer(&config); },
                                                           "cannot load the recognizer")));
}

// The number of tokens recognised in the chunk.
std::size_t recognise(const Recognizer& recognizer, const float* samples, std::size_t count) {
  Stream stream(SherpaOnnxCreateOfflineStream(recognizer.get()));
  SherpaOnnxAcceptWaveformOffline(stream.get(), static_cast<std::int32_t>(kSampleRate), samples,
                                  static_cast<std::int32_t>(count));
  SherpaOnnxDecodeOfflineStream(recognizer.get(), stream.get());
  Recognized result(SherpaOnnxGetOfflineStreamResult(stream.get()));
  return result ? static_cast<std::size_t>(std::max(result->count, 0)) : 0;
}

struct Request {
  bool transcribe = false;
  fs::path vad_model, asr_folder, wav;
  std::int32_t threads = 1;
};

Outcome<Request> parse(int argc, char** argv) {
  if (argc != 6) return failed("usage: toolkit_reference vad|transcribe VAD_MODEL ASR_FOLDER WAV THREADS");
  const std::string_view mode = argv[1], threads = argv[5];
  Request request{mode == "transcribe", argv[2], argv[3], argv[4], 0};
  auto [end, ec] = std::from_chars(threads.data(), threads.data() + threads.size(), request.threads);
  if (ec != std::errc() || end != threads.data() + threads.size() || request.threads < 1)
    return failed("THREADS must be a number of at least 1");
  if (mode != "vad" && mode != "transcribe") return failed("the mode is vad or transcribe");
  return request;
}

Outcome<std::string> run(const Request& request) {
  const auto samples = QARN_TRY(read_wav(request.wav));
  const auto spans = QARN_TRY(speech_spans(request.vad_model, samples));
  if (!request.transcribe) return fmt::format("{} speech segments", spans.size());

  const auto recognizer = QARN_TRY(load_recognizer(request.asr_folder, request.threads));
  const auto chunks = corvane_engine::vad::plan(spans, samples.size(), kSampleRate);
  std::size_t tokens = 0;
  for (const auto& chunk : chunks)
    tokens += recognise(recognizer, samples.data() + chunk.start, chunk.end - chunk.start);
  return fmt::format("{} speech segments, {} chunks, {} tokens", spans.size(), chunks.size(), tokens);
}

}  // namespace

int main(int argc, char** argv) {
  const auto request = parse(argc, argv);
  const auto found = request ? run(*request) : Outcome<std::string>(std::unexpected(request.error()));
  if (!found) {
    std::fprintf(stderr, "toolkit_reference: %s\n", found.error().chain().c_str());
    return 1;
  }
  std::printf("%s\n", found->c_str());
  return 0;
}
