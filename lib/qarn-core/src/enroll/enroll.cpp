#include "qarn_core/enroll/enroll.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "qarn_core/enroll/temp_folder.hpp"
#include "qarn_core/repo/people.hpp"
#include "qarn_core/text/text.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_core/voiceprints/upkeep.hpp"
#include "qarn_core/voiceprints/vault.hpp"
#include "qarn_engine_proto/client.hpp"
#include "qarn_identity/assign/sample_decision.hpp"

namespace qarn_core::enroll {
namespace {

using qarn_identity::assign::kConfirmedSampleWeight;
using qarn_identity::assign::kMinSampleSpeechMs;

// What the saving transaction stores.
struct Reading {
  std::string name;
  std::vector<float> embedding;
  std::string space;
  std::uint64_t speech_ms = 0;
  std::int64_t now = 0;
};

std::unexpected<EnrollError> failed(EnrollError error) { return std::unexpected(std::move(error)); }
std::unexpected<EnrollError> failed(Error error) { return failed(EnrollError{std::move(error)}); }

bool usable(const qarn_engine_proto::EmbedResult& answer) {
  return answer.embedding.size() == kEmbeddingValues && answer.space == kEmbeddingSpace &&
         std::ranges::all_of(answer.embedding, [](float v) { return std::isfinite(v); });
}

// The owner the sample is stored for: created on the first enrolment,
// renamed when the user typed another name, refused when they keep no voice
// (again, against a change made since the first look).
Result<std::string> owner_in(Conn& conn, const Reading& reading) {
  auto owner = QARN_TRY(repo::PeopleRepo::owner_in(conn));
  if (!owner) {
    const repo::NewPerson person{.name = reading.name, .is_owner = true, .keep_voice = true};
    auto created = QARN_TRY(repo::PeopleRepo::create_in(conn, person, reading.now));
    return std::move(created.id);
  }
  if (!owner->keep_voice) return fail(Error::voice_kept_off());
  if (owner->name != reading.name)
    QARN_CHECK(conn.execute("UPDATE people SET name = ?1, updated_at = ?2 WHERE id = ?3",
                            {reading.name, reading.now, owner->id}));
  return std::move(owner->id);
}

Result<std::string> save_in(Conn& conn, const voiceprints::VoiceVault& vault, const Reading& reading) {
  std::string owner_id = QARN_TRY(owner_in(conn, reading));
  QARN_CHECK(voiceprints::retire_in(conn, kEnrollMark, kEnrollMark, qarn_identity::SampleSource::Confirmed));
  const qarn_identity::assign::NewSampleSpec spec{
      .owner = qarn_identity::Assignee{qarn_identity::OwnerRef::person(qarn_identity::PersonId{owner_id})},
      .source = qarn_identity::SampleSource::Confirmed,
      .weight = kConfirmedSampleWeight,
      .channel = qarn_identity::Channel::Mic,
      .embedding = reading.embedding,
      .meeting_id = std::string(kEnrollMark),
      .cluster_key = std::string(kEnrollMark),
      .created_at = reading.now};
  QARN_CHECK(vault.store_spec_in(conn, spec, reading.speech_ms, reading.space));
  QARN_CHECK(voiceprints::enforce_sample_cap_in(conn, owner_id));
  return owner_id;
}

}  // namespace

Awaitable<EnrollResult> owner_consuming_if(const Db& db, const voiceprints::VoiceVault& vault,
                                           std::shared_ptr<qarn_engine_proto::Engine> engine, std::string name,
                                           std::filesystem::path recording, GoAhead go_ahead) {
  const RemoveOnDrop remove_recording_at_end(recording);
  auto trimmed = repo::checked_name(name, kTypeYourName);
  if (!trimmed) co_return failed(std::move(trimmed).error());
  const std::string& path_bytes = recording.native();
  if (!is_valid_utf8(path_bytes))
    co_return failed(Error::invalid(fmt::format("path is not UTF-8: {}", qarn_support::lossy_utf8(path_bytes))));
  // A user who switched voice storage off is refused before the engine hears
  // anything.
  auto owner = repo::PeopleRepo(db).owner();
  if (!owner) co_return failed(std::move(owner).error());
  if (*owner && !(*owner)->keep_voice) co_return failed(EnrollError{EnrollError::VoiceOff{}});
  auto enrolling = enroll_if(db, vault, std::move(engine), std::move(*trimmed), path_bytes, std::move(go_ahead));
  co_return co_await std::move(enrolling);
}

Awaitable<EnrollResult> enroll_if(const Db& db, const voiceprints::VoiceVault& vault,
                                  std::shared_ptr<qarn_engine_proto::Engine> engine, std::string name,
                                  std::string recording, GoAhead go_ahead) {
  qarn_engine_proto::VadReq vad_request{recording};
  auto detecting = engine->vad(std::move(vad_request));
  auto vad = co_await std::move(detecting);
  if (!vad) co_return failed(Error(std::move(vad).error()));
  auto heard = checked_speech_ms(*vad);
  if (!heard) co_return failed(std::move(heard).error());
  if (*heard < kMinSampleSpeechMs) co_return failed(EnrollError{EnrollError::TooShort{*heard}});

  qarn_engine_proto::EmbedReq embed_request{recording, vad->spans_ms};
  auto embedding = engine->embed(std::move(embed_request));
  auto voice = co_await std::move(embedding);
  if (!voice) co_return failed(Error(std::move(voice).error()));
  if (!usable(*voice)) co_return failed(Error::invalid(std::string(kBadEmbedding)));
  if (voice->speech_ms < kMinSampleSpeechMs) co_return failed(EnrollError{EnrollError::TooShort{voice->speech_ms}});

  constexpr auto kLargestStored = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  const Reading reading{.name = std::move(name),
                        .embedding = std::move(voice->embedding),
                        .space = std::move(voice->space),
                        .speech_ms = std::min({*heard, voice->speech_ms, kLargestStored}),
                        .now = now_ms()};
  // The go-ahead is asked first thing inside the transaction: a cancel that
  // came before it wins, one after it loses.
  bool withdrawn = false;
  auto saved = db.with_tx([&](Conn& conn) -> Result<std::string> {
    if (!go_ahead()) {
      withdrawn = true;
      return fail(Error::invalid("withdrawn"));
    }
    return save_in(conn, vault, reading);
  });
  if (withdrawn) co_return failed(EnrollError{EnrollError::Cancelled{}});
  if (!saved) co_return failed(lift(std::move(saved).error()));
  co_return Enrolled{.owner_id = std::move(*saved), .speech_ms = reading.speech_ms};
}

}  // namespace qarn_core::enroll
