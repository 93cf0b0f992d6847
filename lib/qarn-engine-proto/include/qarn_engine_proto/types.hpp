// The line protocol between `corvane` and a speech engine child: request
// records (written by the app, read by the engine), event records (written by
// the engine, read by the app), and the one reader and writer both sides use.
// Every message is one compact JSON object on one line; keys are written in
// declaration order and absent optional values as null.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "qarn_engine_proto/path_map.hpp"
#include "qarn_support/result.hpp"

namespace qarn_engine_proto {

// [start, end] in milliseconds from the start of the audio file.
using SpanMs = std::pair<std::uint64_t, std::uint64_t>;

// ---- Requests --------------------------------------------------------------

struct HelloReq {
  friend bool operator==(const HelloReq&, const HelloReq&) = default;
};
struct TranscribeReq {
  std::string audio_path;
  std::string language;
  std::vector<std::string> lexicon;
  std::optional<std::string> primer;
  friend bool operator==(const TranscribeReq&, const TranscribeReq&) = default;
};
struct DiarizeReq {
  std::string audio_path;
  std::optional<std::uint32_t> min_speakers;
  std::optional<std::uint32_t> max_speakers;
  friend bool operator==(const DiarizeReq&, const DiarizeReq&) = default;
};
struct EmbedReq {
  std::string audio_path;
  std::vector<SpanMs> spans_ms;
  friend bool operator==(const EmbedReq&, const EmbedReq&) = default;
};
struct VadReq {
  std::string audio_path;
  friend bool operator==(const VadReq&, const VadReq&) = default;
};
struct PrepareReq {
  friend bool operator==(const PrepareReq&, const PrepareReq&) = default;
};
struct FetchReq {
  std::string model_id;
  friend bool operator==(const FetchReq&, const FetchReq&) = default;
};
struct ShutdownReq {
  friend bool operator==(const ShutdownReq&, const ShutdownReq&) = default;
};

// The operation, in declaration order: hello, transcribe, diarize, embed,
// vad, prepare, fetch, shutdown.
using Op = std::variant<HelloReq, TranscribeReq, DiarizeReq, EmbedReq, VadReq, PrepareReq, FetchReq, ShutdownReq>;

struct Request {
  std::uint64_t id = 0;
  Op op;
  friend bool operator==(const Request&, const Request&) = default;
};

// The wire name of an operation ("hello", "transcribe", ...).
std::string_view op_name(const Op& op);

// ---- Events ----------------------------------------------------------------

struct Progress {
  std::string stage;
  float fraction = 0;
  friend bool operator==(const Progress&, const Progress&) = default;
};
struct HelloResult {
  std::string engine;
  std::string version;
  std::string device;
  std::vector<std::string> ops;
  friend bool operator==(const HelloResult&, const HelloResult&) = default;
};
struct Word {
  std::string text;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  std::optional<float> conf;
  friend bool operator==(const Word&, const Word&) = default;
};
struct TranscribeResult {
  std::vector<Word> words;
  std::string model;
  float rtfx = 0;
  friend bool operator==(const TranscribeResult&, const TranscribeResult&) = default;
};
struct DiarTurn {
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  std::uint32_t speaker = 0;
  friend bool operator==(const DiarTurn&, const DiarTurn&) = default;
};
struct DiarizeResult {
  std::vector<DiarTurn> turns;
  std::string model;
  friend bool operator==(const DiarizeResult&, const DiarizeResult&) = default;
};
struct EmbedResult {
  std::vector<float> embedding;
  std::string model;
  std::string space;
  std::uint64_t speech_ms = 0;
  friend bool operator==(const EmbedResult&, const EmbedResult&) = default;
};
struct VadResult {
  std::vector<SpanMs> spans_ms;
  std::uint64_t speech_ms = 0;
  std::uint64_t audio_ms = 0;
  friend bool operator==(const VadResult&, const VadResult&) = default;
};
struct Prepared {
  friend bool operator==(const Prepared&, const Prepared&) = default;
};
struct FetchResult {
  std::string model_id;
  friend bool operator==(const FetchResult&, const FetchResult&) = default;
};
// The "error" event: a sentence for people, parsed by no program.
struct ErrorEvent {
  std::string message;
  friend bool operator==(const ErrorEvent&, const ErrorEvent&) = default;
};

// The event kind, in declaration order: progress, hello, transcribed,
// diarized, embedded, vad, prepared, fetched, error.
using EventKind = std::variant<Progress, HelloResult, TranscribeResult, DiarizeResult, EmbedResult, VadResult,
                               Prepared, FetchResult, ErrorEvent>;

struct Event {
  std::uint64_t id = 0;
  EventKind kind;
  friend bool operator==(const Event&, const Event&) = default;
};

// The wire name of an event kind ("progress", "hello", "transcribed", ...).
std::string_view event_name(const EventKind& kind);

// ---- Reading and writing ---------------------------------------------------

// One line each, ending in a line feed.
std::string encode_request(const Request& request);
std::string encode_event(const Event& event);

// Reads one line (without its line feed; a trailing carriage return is
// tolerated). Unknown keys are ignored; a missing required key, a repeated
// key, a value of the wrong type, a negative, fractional or too large value
// for an unsigned field, or text after the object make the line unreadable.
// The error is a description of the fault for people.
qarn_support::Result<Request, std::string> decode_request(std::string_view line);
qarn_support::Result<Event, std::string> decode_event(std::string_view line);

// The "id" of a line that is plain JSON but not a readable request, so the
// engine can still answer it with an error; none when the line is not JSON
// or has no non-negative integer "id".
std::optional<std::uint64_t> salvage_request_id(std::string_view line);

// ---- Starting an engine ----------------------------------------------------

// The longest line of the engine protocol, newline excluded, that either side
// reads: a longer one is refused before it is held whole in memory.
inline constexpr std::uint64_t kMaxLineBytes = 64ull * 1024 * 1024;

// How to start one speech-engine child process. Commands compare by value, so
// a holder can tell whether a new command differs from the one it runs.
struct EngineCommand {
  std::filesystem::path program;
  std::vector<std::string> args;
  // Added to the inherited environment, in order.
  std::vector<std::pair<std::string, std::string>> env;
  // Applied to the audio path of each request; the identity for engines on
  // this machine.
  PathMap path_map;
  // The request time-out when a request carries no audio to go by, and the
  // floor of the time-out computed from the audio's length.
  std::chrono::milliseconds base_timeout{0};
  // The time-out of model preparation and download requests.
  std::chrono::milliseconds model_timeout{0};
  // The longest event line accepted from the child, newline excluded.
  std::uint64_t max_line_bytes = 0;

  friend bool operator==(const EngineCommand&, const EngineCommand&) = default;
};

}  // namespace qarn_engine_proto
