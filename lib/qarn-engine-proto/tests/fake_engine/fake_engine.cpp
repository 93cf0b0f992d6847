// A scriptable stand-in for the speech engine, used by the client tests and
// by tests that run whole meetings through the real programs. It speaks the
// line protocol on standard input and output and misbehaves on request:
//   --state DIR        appends its pid to DIR/pids at start and every request
//                      line it reads to DIR/requests
//   --script A,B,...   the action for the n-th request (hello and shutdown not
//                      counted) across all children sharing DIR; later
//                      requests get "ok"
//   --ops a,b,...      the operations its hello lists
//   --ignore-shutdown  keeps running after a shutdown request
//   --exit-at-start N  exits with status N before reading anything
//   --models-dir DIR   "fetch" installs into DIR as the engine does (below)
//   --fetch-ms N       spreads that install over N milliseconds (default 0)
//   --fetch-digest HEX writes HEX into the ".ok" marker instead of the
//                      model's pinned digest, as a download that does not
//                      verify would leave it
//   --words A,B,...    "transcribe" answers these words, 100 ms each,
//                      instead of one word naming the audio file
// Actions: ok, crash (exit 3 without answering), hang, progress-hang (one
// progress event, then hang), garbage, long:N (a final line of exactly N
// bytes), crlf, wrong-id (a progress and a final event for another id
// first), error, error:TEXT (an error event saying TEXT), wrong-event,
// stderr-flood (10000 bytes of standard error, then crash).
//
// With a models folder, "fetch" of a pinned model holds "<id>.lock" for the
// whole install, publishes "<id>.progress" by rename in ten steps from 0 to
// the pinned size, writes "<id>/.ok" and clears the progress files; an id
// without a pin is an error event. Without one it answers at once.
//
// Speakers come from a speaker sidecar, a JSON file beside the audio
// (tests/support/speaker_sidecar.hpp writes and reads it): "<audio>.json",
// else "<folder>/<file name up to its first dot>.json", so that the masked
// microphone copy "mic.speakers.wav" finds the "mic.json" of "mic.flac",
// else "<folder>/<folder name>.json" for files whose names a test cannot
// know in advance.
//   {"turns": [{"start_ms": 0, "end_ms": 4000, "speaker": 0}, ...],
//    "voices": {"0": [192 floats], ...}, "space": "titanet-large-v1",
//    "model": "fake-speakers"}
// ("voices", "space" and "model" may be left out). "diarize" answers its
// turns in file order. "embed" answers the voice of the speaker whose turns
// share the most milliseconds with the requested spans (on a tie the lowest
// speaker number), with speech_ms the summed length of the spans; no speaker
// in the spans, a speaker without a voice or a sidecar that does not parse is
// an error event; the sidecar's "embed_speech_ms" replaces that speech time.
// "vad" answers the sidecar's "vad" when it has one. Without a sidecar (or
// its "vad") these give fixed one-line answers.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qarn_engine_proto/model_files.hpp"
#include "qarn_engine_proto/model_pins.hpp"
#include "qarn_engine_proto/types.hpp"
#include "speaker_sidecar.hpp"

namespace fs = std::filesystem;
namespace qep = qarn_engine_proto;

namespace {

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) out.push_back(item);
  return out;
}

void append_line(const std::string& path, const std::string& line) {
  std::ofstream out(path, std::ios::app);
  out << line << '\n';
}

std::size_t count_lines(const std::string& path) {
  std::ifstream in(path);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

void write_raw(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void emit(std::uint64_t id, qep::EventKind kind, bool crlf = false) {
  std::string line = qep::encode_event({id, std::move(kind)});
  if (crlf) line.insert(line.size() - 1, "\r");
  write_raw(line);
}

[[noreturn]] void hang() {
  for (;;) pause();
}

// The speaker sidecar of `audio`: the file's own, else its track's.
std::optional<fs::path> find_sidecar(const std::string& audio) {
  for (const auto& path : {qarn_test::file_sidecar_path(audio), qarn_test::track_sidecar_path(audio),
                           qarn_test::folder_sidecar_path(audio)}) {
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) return path;
  }
  return std::nullopt;
}

// `answer` of the sidecar of `audio`; `otherwise` when it has none.
template <class Answer>
qep::EventKind from_sidecar(const std::string& audio, qep::EventKind otherwise, Answer answer) {
  const auto file = find_sidecar(audio);
  if (!file) return otherwise;
  const auto sidecar = qarn_test::read_speaker_sidecar(*file);
  if (!sidecar) return qep::ErrorEvent{"speaker sidecar " + file->string() + " does not parse: " + sidecar.error()};
  return answer(*sidecar, *file);
}

std::uint64_t shared_ms(const qep::DiarTurn& turn, const qep::SpanMs& span) {
  const auto start = std::max(turn.start_ms, span.first);
  const auto end = std::min(turn.end_ms, span.second);
  return end > start ? end - start : 0;
}

qep::EventKind voice_for_spans(const qarn_test::SpeakerSidecar& sidecar, const fs::path& file,
                               const std::vector<qep::SpanMs>& spans) {
  std::map<std::uint32_t, std::uint64_t> shared;  // ordered, so a tie keeps the lowest number
  for (const auto& turn : sidecar.turns)
    for (const auto& span : spans) shared[turn.speaker] += shared_ms(turn, span);
  std::optional<std::uint32_t> best;
  std::uint64_t best_ms = 0;
  for (const auto& [speaker, ms] : shared) {
    if (ms > best_ms) best = speaker, best_ms = ms;
  }
  if (!best) return qep::ErrorEvent{"no voice for these spans: no speaker of " + file.string() + " talks in them"};
  const auto voice = sidecar.voices.find(*best);
  if (voice == sidecar.voices.end())
    return qep::ErrorEvent{"no voice for these spans: speaker " + std::to_string(*best) + " of " + file.string() +
                           " has none"};
  std::uint64_t speech_ms = 0;
  for (const auto& [start, end] : spans) speech_ms += end > start ? end - start : 0;
  return qep::EmbedResult{voice->second, sidecar.model, sidecar.space, sidecar.embed_speech_ms.value_or(speech_ms)};
}

qep::EventKind answer(const qep::Op& op, const std::vector<std::string>& ops, const std::vector<std::string>& words) {
  struct Visitor {
    const std::vector<std::string>& ops;
    const std::vector<std::string>& words;
    qep::EventKind operator()(const qep::HelloReq&) const { return qep::HelloResult{"fake", "0.0.1", "cpu", ops}; }
    qep::EventKind operator()(const qep::TranscribeReq& r) const {
      if (!words.empty()) {
        qep::TranscribeResult said{{}, "fake-asr", 1.0f};
        for (std::uint64_t i = 0; i < words.size(); ++i) said.words.push_back({words[i], i * 100, i * 100 + 90, 0.9f});
        return said;
      }
      return qep::TranscribeResult{{{r.audio_path, 0, 10, std::nullopt}}, "fake-asr", 1.0f};
    }
    qep::EventKind operator()(const qep::DiarizeReq& r) const {
      return from_sidecar(r.audio_path, qep::DiarizeResult{{{0, 10, 0}}, "fake-diar"},
                          [](const qarn_test::SpeakerSidecar& s, const fs::path&) {
                            return qep::DiarizeResult{s.turns, s.model};
                          });
    }
    qep::EventKind operator()(const qep::EmbedReq& r) const {
      return from_sidecar(r.audio_path, qep::EmbedResult{{0.5f, 0.25f}, "fake-embed", "fake-space", 10},
                          [&r](const qarn_test::SpeakerSidecar& s, const fs::path& file) {
                            return voice_for_spans(s, file, r.spans_ms);
                          });
    }
    qep::EventKind operator()(const qep::VadReq& r) const {
      const qep::VadResult fixed{{{0, 10}}, 10, 20};
      return from_sidecar(r.audio_path, fixed, [&fixed](const qarn_test::SpeakerSidecar& s, const fs::path&) {
        return s.vad.value_or(fixed);
      });
    }
    qep::EventKind operator()(const qep::PrepareReq&) const { return qep::Prepared{}; }
    qep::EventKind operator()(const qep::FetchReq& r) const { return qep::FetchResult{r.model_id}; }
    qep::EventKind operator()(const qep::ShutdownReq&) const { return qep::Prepared{}; }
  };
  return std::visit(Visitor{ops, words}, op);
}

// How "fetch" installs when the engine has a models folder.
struct Install {
  fs::path models_dir;
  std::chrono::milliseconds duration{0};
  std::optional<std::string> digest;  // instead of the pinned one
};

qep::EventKind install(const Install& how, const std::string& id) {
  namespace files = qep::model_files;
  const auto* pin = qep::model_pins::find(id);
  if (pin == nullptr) return qep::ErrorEvent{"unknown model " + id};
  std::error_code ec;
  fs::create_directories(how.models_dir / id, ec);
  auto lock = files::ModelLock::acquire(files::lock_path(how.models_dir, id), ec);
  if (!lock) return qep::ErrorEvent{"cannot lock " + id + ": " + ec.message()};
  constexpr std::uint64_t kSteps = 10;
  for (std::uint64_t step = 0; step <= kSteps; ++step) {
    if (step > 0) std::this_thread::sleep_for(how.duration / kSteps);
    (void)files::write_progress(how.models_dir, id, pin->size_bytes * step / kSteps, pin->size_bytes);
  }
  std::ofstream(how.models_dir / id / ".ok", std::ios::binary) << how.digest.value_or(std::string(pin->sha256));
  files::clear_progress(how.models_dir, id);
  return qep::FetchResult{id};
}

// A transcribed event padded through its one word so that the line holds
// exactly `bytes` bytes before its line feed.
void emit_long(std::uint64_t id, std::size_t bytes) {
  qep::TranscribeResult r{{{"", 0, 10, std::nullopt}}, "fake-asr", 1.0f};
  std::size_t base = qep::encode_event({id, r}).size() - 1;
  r.words[0].text.assign(bytes - base, 'a');
  emit(id, r);
}

}  // namespace

int main(int argc, char** argv) {
  std::string state;
  std::vector<std::string> script;
  std::vector<std::string> ops = {"hello", "transcribe", "prepare", "diarize", "embed", "vad", "fetch"};
  std::vector<std::string> words;
  bool ignore_shutdown = false;
  Install installs;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (a == "--state")
      state = next();
    else if (a == "--script")
      script = split(next());
    else if (a == "--ops")
      ops = split(next());
    else if (a == "--ignore-shutdown")
      ignore_shutdown = true;
    else if (a == "--exit-at-start")
      return std::atoi(next().c_str());
    else if (a == "--models-dir")
      installs.models_dir = next();
    else if (a == "--fetch-ms")
      installs.duration = std::chrono::milliseconds(std::atoll(next().c_str()));
    else if (a == "--fetch-digest")
      installs.digest = next();
    else if (a == "--words")
      words = split(next());
  }
  if (!state.empty()) append_line(state + "/pids", std::to_string(getpid()));
  std::fprintf(stderr, "fake engine %d started\n", static_cast<int>(getpid()));

  for (std::string line; std::getline(std::cin, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!state.empty()) append_line(state + "/requests", line);
    auto req = qep::decode_request(line);
    if (!req) {
      std::fprintf(stderr, "bad request: %s\n", req.error().c_str());
      continue;
    }
    if (std::holds_alternative<qep::ShutdownReq>(req->op)) {
      if (ignore_shutdown) hang();
      return 0;
    }
    std::string action = "ok";
    if (!std::holds_alternative<qep::HelloReq>(req->op)) {
      std::size_t n = 0;
      if (!state.empty()) {
        append_line(state + "/counted", line);
        n = count_lines(state + "/counted");
      }
      if (n >= 1 && n <= script.size()) action = script[n - 1];
    }

    const auto id = req->id;
    if (action == "crash") {
      std::fprintf(stderr, "fake engine crashed on request %llu\n", static_cast<unsigned long long>(id));
      std::exit(3);
    } else if (action == "stderr-flood") {
      std::string flood(10000, 'x');
      std::fprintf(stderr, "%sEND\n", flood.c_str());
      std::exit(3);
    } else if (action == "hang") {
      hang();
    } else if (action == "progress-hang") {
      emit(id, qep::Progress{"asr", 0.0f});
      hang();
    } else if (action == "garbage") {
      write_raw("this is not an event\n");
    } else if (action.rfind("long:", 0) == 0) {
      emit_long(id, std::stoull(action.substr(5)));
    } else if (action == "crlf") {
      emit(id, qep::Progress{"asr", 0.5f}, true);
      emit(id, answer(req->op, ops, words), true);
    } else if (action == "wrong-id") {
      emit(id + 100, qep::Progress{"asr", 0.5f});
      emit(id + 100, answer(req->op, ops, words));
      emit(id, answer(req->op, ops, words));
    } else if (action == "error") {
      emit(id, qep::ErrorEvent{"fake failure"});
    } else if (action.rfind("error:", 0) == 0) {
      emit(id, qep::ErrorEvent{action.substr(6)});
    } else if (action == "wrong-event") {
      emit(id, qep::Prepared{});
    } else {
      if (std::holds_alternative<qep::TranscribeReq>(req->op)) {
        emit(id, qep::Progress{"asr", 0.0f});
        emit(id, qep::Progress{"asr", 1.0f});
      }
      const auto* fetch = std::get_if<qep::FetchReq>(&req->op);
      emit(id, fetch && !installs.models_dir.empty() ? install(installs, fetch->model_id) : answer(req->op, ops, words));
    }
  }
  return 0;
}
