#include "assign/meeting.hpp"

#include <algorithm>

#include "assign/thresholds.hpp"

namespace qarn_identity::assign {

const score::Fused* find_scored(std::span<const score::Fused> fused, const OwnerRef& owner) {
  const auto it = std::ranges::find_if(fused, [&](const score::Fused& f) { return f.owner == owner; });
  return it == fused.end() ? nullptr : &*it;
}

// Another cluster of the meeting that sounds about as much like the owner
// makes this one doubtful. For the device owner only mic clusters count: the
// owner's voice also leaks into the system track.
bool Meeting::leads_other_clusters(std::size_t row, const OwnerRef& candidate, float voice) const {
  const bool device_owner = owner && *owner == candidate;
  for (const std::size_t other : rows) {
    if (other == row) continue;
    if (device_owner && clusters[other].channel != Channel::Mic) continue;
    const score::Fused* theirs = find_scored(scores[other], candidate);
    if (theirs && !reaches(voice - theirs->voice, kMinMargin)) return false;
  }
  return true;
}

std::expected<Assignment, BrokenInvariant> Meeting::decided(std::size_t row, const OwnerRef& candidate) const {
  const score::Fused* entry = find_scored(scores[row], candidate);
  if (!entry) return std::unexpected(BrokenInvariant{"only scored owners are assigned"});
  const auto [margin, runner_up] = score::voice_margin(scores[row], candidate);
  const float v = entry->voice;
  const bool device_owner_off_mic = owner && *owner == candidate && clusters[row].channel != Channel::Mic;
  // Written so that a NaN anywhere fails.
  const bool clear = reaches(v, kMinVoice) && reaches(margin, kMinMargin) &&
                     reaches(v, entry->same_channel ? kSameChannelVoice : kCrossChannelVoice) &&
                     !device_owner_off_mic && leads_other_clusters(row, candidate, v);
  return Assignment{
      .speaker_key = clusters[row].speaker_key,
      .assignee = Assignee{candidate},
      .rival = runner_up,
      .speech_ms = clusters[row].speech_ms,
      .score = entry->score,
      .voice = v,
      .margin = margin,
      .same_channel = entry->same_channel,
      .decision = clear ? Decision::Decided : Decision::Undecided,
  };
}

}  // namespace qarn_identity::assign
