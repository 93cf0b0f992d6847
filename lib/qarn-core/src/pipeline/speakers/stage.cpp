#include "pipeline/speakers/stage.hpp"

#include <charconv>
#include <set>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "pipeline/speakers/earlier.hpp"
#include "pipeline/speakers/keys.hpp"
#include "pipeline/speakers/meeting_before.hpp"
#include "pipeline/speakers/relabel.hpp"
#include "pipeline/speakers/speaker_rows.hpp"
#include "pipeline/speakers/stage_writes.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_core/voiceprints/identities.hpp"
#include "qarn_core/voiceprints/upkeep.hpp"
#include "qarn_identity/assign/sample_decision.hpp"
#include "qarn_identity/questions.hpp"

namespace qarn_core::pipeline::speakers {
namespace {

using qarn_identity::Assignee;
using qarn_identity::assign::ClusterInput;
using qarn_identity::assign::Decision;
using qarn_identity::questions::QuestionSpec;

constexpr std::string_view kUnknownPrefix = "Unknown-";

std::set<std::string> keys_of(const std::vector<Clustered>& clusters) {
  std::set<std::string> keys;
  for (const auto& cluster : clusters) keys.insert(cluster.plan.key);
  return keys;
}

// A confirmed speaker with words must keep a voice under its key; otherwise
// its words would go to whoever took the key's place.
Result<void> guard_confirmed(const MeetingBefore& before, const std::set<std::string>& new_keys,
                             const std::vector<repo::TrackKind>& kinds) {
  std::set<std::string_view> word_keys;
  for (const auto& word : before.words) {
    if (word.speaker_key) word_keys.insert(*word.speaker_key);
  }
  for (const auto& row : before.rows) {
    if (row.state != repo::SpeakerState::Confirmed || !is_run_track_key(row.speaker_key, kinds)) continue;
    if (word_keys.contains(row.speaker_key) && !new_keys.contains(row.speaker_key)) {
      return fail(Error::invalid(std::string(kConfirmedNameLost)));
    }
  }
  return {};
}

Result<void> record_held_tracks(Conn& conn, std::string_view meeting_id, const std::vector<repo::TrackKind>& tracks,
                                std::int64_t now) {
  for (auto kind : tracks) {
    QARN_CHECK(conn.execute(
        "INSERT OR IGNORE INTO meeting_voice_holds (meeting_id, track_kind, created_at) VALUES (?1, ?2, ?3)",
        {meeting_id, repo::to_text(kind), now}));
  }
  return {};
}

// The number of an "Unknown-N" label; 1 for anything else.
std::uint32_t unknown_number(std::string_view label) {
  if (!label.starts_with(kUnknownPrefix)) return 1;
  const auto digits = label.substr(kUnknownPrefix.size());
  std::uint32_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) return 1;
  return number;
}

// The clusters that take part in identification, and what it decided.
struct Identified {
  std::vector<ClusterInput> inputs;
  std::vector<repo::TrackKind> kinds;                          // one per input
  std::vector<qarn_identity::assign::Assignment> assignments;  // one per input
  qarn_identity::gallery::Gallery gallery;
  std::vector<QuestionSpec> questions;  // in asking order
};

Result<std::vector<QuestionSpec>> choose_questions(Conn& conn, const MeetingBefore& before, const Identified& found) {
  std::vector<qarn_identity::assign::Assignment> candidates;
  for (std::size_t i = 0; i < found.assignments.size(); ++i) {
    const auto& assignment = found.assignments[i];
    const auto& key = assignment.speaker_key;
    if (before.settled.contains(key) || before.answered.contains(key)) continue;
    if (is_owner_on_mixed(assignment, found.inputs[i].channel, before.library_owner)) continue;
    if (QARN_TRY(is_named_identity(conn, assignment))) continue;
    candidates.push_back(assignment);
  }
  const auto counts = QARN_TRY(recurrence(conn, before.meeting.id, candidates));
  return qarn_identity::questions::rank_questions(candidates, counts);
}

Result<Identified> identify(Conn& conn, const voiceprints::VoiceVault& vault, const MeetingBefore& before,
                            const StageInput& input) {
  Identified found;
  // Samples this meeting gave in earlier runs would vote for themselves.
  QARN_CHECK(voiceprints::retire_meeting_in(conn, input.meeting_id, qarn_identity::SampleSource::Auto));
  std::vector<qarn_identity::gallery::GallerySample> samples;
  if (input.space) samples = QARN_TRY(vault.gallery_samples_in(conn, *input.space));
  found.gallery = qarn_identity::gallery::Gallery::from_samples(std::move(samples));
  const auto label = QARN_TRY(voiceprints::VoiceVault::next_free_unknown_label_in(conn));
  const std::uint32_t first_unknown = unknown_number(label);

  qarn_identity::score::Hints hints;
  if (before.library_owner) hints.owner = qarn_identity::PersonId{*before.library_owner};
  hints.next_unknown = first_unknown;

  for (const auto& cluster : input.clusters) {
    // A speaker of somebody who keeps no voice is neither matched nor rewritten.
    if (before.keys.voice_off.contains(cluster.plan.key)) continue;
    found.inputs.push_back(ClusterInput{cluster.plan.key, cluster.embedding, cluster.plan.talk_ms,
                                        channel_of(cluster.plan.kind)});
    found.kinds.push_back(cluster.plan.kind);
  }
  auto assigned = qarn_identity::assign::assign(found.inputs, found.gallery, hints);
  if (!assigned) return fail(Error::invalid(fmt::format("speaker identification failed: {}", assigned.error().rule)));
  found.assignments = std::move(*assigned);
  carry_earlier(found.assignments, before.earlier, before.settled, first_unknown);
  found.questions = QARN_TRY(choose_questions(conn, before, found));
  return found;
}

struct SpeakerWrites {
  const MeetingBefore& before;
  const StageInput& input;
  const std::set<std::string>& held_keys;
  std::int64_t now = 0;
  std::uint64_t samples = 0;
};

// The owner the automatic sample was stored under, when one was stored.
Result<std::optional<OwnerRef>> store_sample(Conn& conn, const voiceprints::VoiceVault& vault, SpeakerWrites& writes,
                                             const Identified& found, std::size_t i) {
  const auto& assignment = found.assignments[i];
  if (writes.held_keys.contains(assignment.speaker_key) || !writes.input.space) return std::optional<OwnerRef>{};
  const qarn_identity::assign::SampleBasis basis{qarn_identity::assign::SampleBasis::Auto{assignment}};
  const qarn_identity::assign::SampleContext context{writes.input.meeting_id, writes.now};
  auto decision = qarn_identity::assign::enroll_decision(basis, found.inputs[i], context, found.gallery);
  // Only a confirmed name can be refused; an automatic basis never is.
  if (!decision || !*decision) return std::optional<OwnerRef>{};
  auto stored = vault.store_spec_in(conn, **decision, found.inputs[i].speech_ms, *writes.input.space);
  if (!stored) {
    if (stored.error().is(Error::Kind::VoiceKeptOff)) return std::optional<OwnerRef>{};
    return fail(std::move(stored).error());
  }
  ++writes.samples;
  return std::optional<OwnerRef>(std::move(stored->owner));
}

Result<void> write_speakers(Conn& conn, const voiceprints::VoiceVault& vault, SpeakerWrites& writes,
                            const Identified& found) {
  std::set<std::string_view> question_keys;
  for (const auto& spec : found.questions) question_keys.insert(spec.speaker_key);
  for (std::size_t i = 0; i < found.assignments.size(); ++i) {
    const auto& assignment = found.assignments[i];
    const auto& key = assignment.speaker_key;
    if (writes.before.settled.contains(key)) continue;
    std::optional<OwnerRef> owner;
    if (const OwnerRef* existing = existing_owner(assignment)) owner = *existing;
    auto sampled = QARN_TRY(store_sample(conn, vault, writes, found, i));
    if (sampled) {
      owner = std::move(sampled);
    } else if (assignment.assignee && question_keys.contains(key)) {
      // A new voice gets its unnamed identity only when a question asks about it.
      if (const auto* fresh = std::get_if<Assignee::New>(&assignment.assignee->target)) {
        auto identity = QARN_TRY(voiceprints::mint_identity(conn, fresh->label, writes.input.meeting_id, key, writes.now));
        owner = OwnerRef::identity(std::move(identity.id), identity.label);
      }
    }
    auto earlier = writes.before.earlier.find(key);
    const RowFacts facts{writes.input.meeting_id, found.kinds[i], assignment, owner, writes.before.library_owner,
                         earlier == writes.before.earlier.end() ? nullptr : &earlier->second};
    auto row = QARN_TRY(speaker_row(conn, facts));
    QARN_CHECK(repo::SpeakerRepo::upsert_in(conn, row));
    if (owner && assignment.decision == Decision::Decided) {
      QARN_CHECK(voiceprints::VoiceVault::touch_heard_in(conn, *owner, writes.before.meeting.started_at));
    }
  }
  return {};
}

}  // namespace

Result<Outcome> stage(Conn& conn, const voiceprints::VoiceVault& vault, StageInput input) {
  auto before = QARN_TRY(read_meeting_before(conn, input.meeting_id));
  const std::int64_t now = now_ms();

  const auto silent = silent_keys(before.words, SilentInput{input.track_kinds, input.clusters, input.echoes,
                                                            input.echo_plans});
  std::erase_if(input.clusters, [&](const Clustered& c) { return silent.contains(c.plan.key); });

  const RekeyInput rekey_input{input.meeting_id, input.track_kinds, input.space};
  auto rekeyed = QARN_TRY(rekey(vault, conn, rekey_input, before.keys, input.clusters));
  const auto new_keys = keys_of(input.clusters);
  QARN_CHECK(guard_confirmed(before, new_keys, input.track_kinds));
  QARN_CHECK(record_held_tracks(conn, input.meeting_id, rekeyed.held_tracks, now));
  std::set<std::string> held_keys = std::move(rekeyed.held_keys);
  held_keys.insert(before.hold_keys.begin(), before.hold_keys.end());

  auto found = QARN_TRY(identify(conn, vault, before, input));
  SpeakerWrites writes{before, input, held_keys, now};
  QARN_CHECK(write_speakers(conn, vault, writes, found));

  const StageWrites stage_writes{before, input, new_keys, held_keys, now};
  QARN_CHECK(mark_held(conn, stage_writes));
  QARN_CHECK(remove_stale(conn, stage_writes));
  QARN_CHECK(write_spans(conn, stage_writes));
  QARN_CHECK(write_cluster_embeddings(conn, vault, stage_writes));
  QARN_CHECK(replace_open_questions(conn, stage_writes, found.questions));
  QARN_CHECK(rewrite_transcript(conn, stage_writes));

  Outcome outcome;
  outcome.speakers = input.clusters.size();
  outcome.questions = found.questions.size();
  outcome.samples = writes.samples;
  outcome.dropped_echo = input.echoes.size();
  outcome.folded = input.folded;
  outcome.silent = silent.size();
  return outcome;
}

Result<Outcome> commit(const Db& db, const std::filesystem::path& data_dir, StageInput input) {
  auto vault = QARN_TRY(voiceprints::VoiceVault::open(db, data_dir));
  return db.with_tx([&](Conn& conn) { return stage(conn, vault, std::move(input)); });
}

}  // namespace qarn_core::pipeline::speakers
