// Fused scores: a cluster's voice candidates from the gallery, with a small
// bonus for people that non-voice hints point to, and how far one owner's
// voice stands above the next. Assignment fuses every cluster of a meeting
// and judges each pairing by its voice margin.
//
// Speaker attribution passes default hints apart from the device owner and
// the first free label number, so today the bonus is 0 and the fused score is
// the voice score; the hints are where calendar or spoken-name evidence plugs in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <span>
#include <vector>

#include "qarn_identity/gallery.hpp"
#include "qarn_identity/owner.hpp"

namespace qarn_identity::score {

// What a piece of evidence is; every kind earns the same bonus.
enum class EvidenceKind {
  Attendee,         // the meeting's invitation lists the person
  AddressedByName,  // somebody in the meeting spoke the person's name
};

// The non-voice context of one identification.
struct Hints {
  // The person who owns the device; assignment treats them apart on mic clusters.
  std::optional<PersonId> owner;
  // People who earn the bonus for any cluster.
  std::unordered_set<PersonId> people;
  // Per speaker key, one entry per piece of evidence naming a person.
  std::unordered_map<std::string, std::vector<std::pair<PersonId, EvidenceKind>>> evidence;
  // The first number tried for a new "Unknown-NNNN" label.
  std::uint32_t next_unknown = 1;

  // 0.05 for a person in `people`, 0.05 more per piece of evidence for the
  // cluster, at most 0.1.
  float bonus(std::string_view speaker_key, const PersonId& person) const;
};

// One owner's fused result for one cluster.
struct Fused {
  OwnerRef owner;
  float voice = 0;  // the gallery's score
  float score = 0;  // voice plus the bonus; identities earn none
  bool same_channel = false;
};

// The candidates with their bonus, best fused score first, ties by owner.
std::vector<Fused> fuse(std::vector<gallery::Candidate> candidates, const Hints& hints,
                        std::string_view speaker_key);

struct VoiceMargin {
  float margin = 0;
  std::optional<OwnerRef> runner_up;  // the strongest other owner by voice
};

// The owner's voice minus the strongest other owner's voice (ties: the smaller
// owner). The owner's own voice when nobody else scored; 0 when the owner is
// not in the list.
VoiceMargin voice_margin(std::span<const Fused> fused, const OwnerRef& owner);

}  // namespace qarn_identity::score
