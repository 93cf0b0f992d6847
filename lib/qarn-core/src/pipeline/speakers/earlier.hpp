// Earlier speakers: a meeting can be detected again, and every run diarizes
// afresh, so its clusters come back in a new order under provisional keys
// while the meeting's speakers, spans, questions, words and cached embeddings
// still point at the old keys. `rekey` gives each new cluster the number of
// the earlier speaker of its track whose talk it covers (guarding speakers
// the user decided about), numbers the rest above every number the meeting
// ever used, and finds the tracks where a cluster may be the voice of a
// person who keeps none. `carry_earlier` lets an unsure cluster keep its
// earlier identity and labels the still nameless ones in key order.
// Both run inside the speaker stage's transaction.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pipeline/speakers/records.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_core/voiceprints/vault.hpp"
#include "qarn_identity/assign.hpp"

namespace qarn_core::pipeline::speakers {

// The identity an earlier speaker row pointed at.
struct EarlierIdentity {
  std::string id;
  std::string label;  // empty when the identity has none
  std::optional<std::string> person_id;
};

// What the stage knows of one speaker row the meeting had before this run.
struct Earlier {
  std::optional<EarlierIdentity> identity;
  bool voice_off = false;  // its person, or its identity's person, keeps no voice
};

using EarlierMap = std::unordered_map<std::string, Earlier>;

// The meeting as it was before this run, as renumbering needs it.
struct EarlierKeys {
  // Every key the meeting held: of its speaker rows, stored spans, questions,
  // words and cached cluster embeddings.
  std::vector<std::string> known_keys;
  std::map<std::string, std::vector<Span>> earlier_spans;
  std::set<std::string> protected_keys;  // voice off, confirmed, rejected, held
  std::set<std::string> voice_off;
  std::set<std::string> held_prefixes;  // "mic", "sys", "mix" of held tracks
  std::set<std::string> kept_confirmed;  // confirmed as a person who keeps voice
  std::set<std::string> confirmed;
};

// What renumbering reads of the run.
struct RekeyInput {
  std::string_view meeting_id;
  const std::vector<repo::TrackKind>& track_kinds;  // processing order
  const std::optional<std::string>& space;          // absent without embeddings
};

struct RekeyResult {
  // Every cluster of a held track, except speakers the user confirmed as
  // somebody who keeps their voice.
  std::set<std::string> held_keys;
  std::vector<repo::TrackKind> held_tracks;  // in processing order
};

// Gives every cluster its final speaker key, in place.
Result<RekeyResult> rekey(const voiceprints::VoiceVault& vault, Conn& conn, const RekeyInput& input,
                          const EarlierKeys& earlier, std::vector<Clustered>& clusters);

// Lets an unsure cluster keep its earlier identity, then labels the new
// identities still nameless "Unknown-NNNN" from `first_unknown` on, by key.
// Speakers the user confirmed or rejected (`decided`) are never touched.
void carry_earlier(std::vector<qarn_identity::assign::Assignment>& assignments, const EarlierMap& earlier,
                   const std::set<std::string>& decided, std::uint32_t first_unknown);

// The label and person of an identity; none when the row is gone.
Result<std::optional<EarlierIdentity>> earlier_identity(Conn& conn, std::string_view identity_id);

}  // namespace qarn_core::pipeline::speakers
