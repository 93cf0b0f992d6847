// Voice enrolment: the owner reads aloud for up to a minute and the program
// learns their voice from it. One finished recording goes through the speech
// engine (voice activity, then one voice embedding) and, when it holds at
// least 30 seconds of speech, becomes the owner's confirmed sample in one
// transaction that also creates or renames the owner person and retires the
// sample of the previous enrolment. The recording is deleted at the end,
// whatever the outcome; a failure changes nothing in the library.
//
// The desktop program records the reading and decides when to save
// (corvane::commands::enroll); this is the library side.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_core/runtime/runtime.hpp"
#include "qarn_engine_proto/types.hpp"
#include "qarn_support/result.hpp"

namespace qarn_engine_proto {
class Engine;
}
namespace qarn_core::voiceprints {
class VoiceVault;
}

namespace qarn_core::enroll {

// The meeting id and cluster key of enrolment samples, so that the next
// enrolment finds and retires the previous one.
inline constexpr std::string_view kEnrollMark = "enroll";
inline constexpr std::size_t kEmbeddingValues = 192;
inline constexpr std::string_view kEmbeddingSpace = "titanet-large-v1";

inline constexpr std::string_view kTypeYourName = "Type your name first.";
inline constexpr std::string_view kInconsistentSpans = "the engine returned inconsistent speech spans";
inline constexpr std::string_view kBadEmbedding = "the engine returned a bad embedding";

// Why one enrolment did not store a sample.
struct EnrollError {
  // Too little speech to learn a voice from; not shown as an error.
  struct TooShort {
    std::uint64_t speech_ms = 0;
  };
  // The owner keeps no voice data.
  struct VoiceOff {};
  // Withdrawn before the save committed.
  struct Cancelled {};

  std::variant<Error, TooShort, VoiceOff, Cancelled> cause;

  // The core error's own text, or the sentence of the other causes ("We
  // heard about 29 seconds of speech. Please read it again.").
  std::string message() const;
};

// A stored enrolment.
struct Enrolled {
  std::string owner_id;
  std::uint64_t speech_ms = 0;
};

using EnrollResult = qarn_support::Result<Enrolled, EnrollError>;

// Asked once, inside the saving transaction: false when the enrolment was
// cancelled meanwhile, and the transaction then rolls back.
using GoAhead = std::function<bool()>;

// The speech time of a voice-activity answer, after checking that its spans
// are ordered, disjoint, non-empty, inside the audio and add up to its speech
// time; Invalid kInconsistentSpans otherwise.
Result<std::uint64_t> checked_speech_ms(const qarn_engine_proto::VadResult& vad);

// VoiceKeptOff becomes VoiceOff; any other core error is kept as it is.
EnrollError lift(Error error);

// One enrolment from a finished recording: takes charge of the file (it is
// deleted when this ends), checks the name, the path and the owner's consent
// before any engine work, then runs `enroll_if`. The database, vault and
// engine must outlive the returned operation.
Awaitable<EnrollResult> owner_consuming_if(const Db& db, const voiceprints::VoiceVault& vault,
                                           std::shared_ptr<qarn_engine_proto::Engine> engine, std::string name,
                                           std::filesystem::path recording, GoAhead go_ahead);

// The engine work and the saving transaction for a trimmed, non-empty name
// and the recording's path as text.
Awaitable<EnrollResult> enroll_if(const Db& db, const voiceprints::VoiceVault& vault,
                                  std::shared_ptr<qarn_engine_proto::Engine> engine, std::string name,
                                  std::string recording, GoAhead go_ahead);

}  // namespace qarn_core::enroll
