// Whether a cluster's voice is stored as a new sample of its owner: after
// assignment for each cluster of a meeting (automatic samples), and when the
// user names a speaker (confirmed samples). It also says which earlier
// samples the new one replaces or pushes out, so each owner keeps a small set
// with every channel represented, and refuses a confirmed name whose voice is
// nothing like the owner's stored samples. The voice store carries it out.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qarn_identity/assign.hpp"
#include "qarn_identity/channel.hpp"
#include "qarn_identity/gallery.hpp"
#include "qarn_identity/owner.hpp"

namespace qarn_identity::assign {

// Less speech than this makes too rough a sample to keep.
inline constexpr std::uint64_t kMinSampleSpeechMs = 30000;
inline constexpr std::size_t kMaxSamplesPerOwner = 20;
inline constexpr float kAutoSampleWeight = 0.5f;
inline constexpr float kConfirmedSampleWeight = 1.0f;

// Why a sample is considered.
struct SampleBasis {
  struct Auto {  // automatic attribution proposed this owner
    Assignment assignment;
  };
  struct Confirmed {  // the user named the speaker; the voice is checked
    OwnerRef owner;
  };
  struct ConfirmedUnchecked {  // the user named the speaker; no check
    OwnerRef owner;
  };
  std::variant<Auto, Confirmed, ConfirmedUnchecked> form;
};

struct SampleContext {
  std::string meeting_id;
  std::int64_t now_ms = 0;  // Unix ms; 0 before 1970
};

struct NewSampleSpec {
  Assignee owner;  // a new identity is created by the store
  SampleSource source = SampleSource::Auto;
  float weight = 0;
  Channel channel = Channel::Mic;
  std::vector<float> embedding;
  std::string meeting_id;
  std::string cluster_key;
  std::int64_t created_at = 0;
  std::vector<std::string> replaces;  // earlier automatic samples of this cluster
  std::vector<std::string> evicts;    // the owner's samples over the limit
  friend bool operator==(const NewSampleSpec&, const NewSampleSpec&) = default;
};

// A confirmed name whose voice matches none of the owner's stored samples.
struct Rejected {
  float best_similarity = 0;
  // "voice does not match the stored samples (best similarity 0.20)"
  std::string message() const;
  friend bool operator==(const Rejected&, const Rejected&) = default;
};

// The sample to store, none, or the refusal of a confirmed name.
std::expected<std::optional<NewSampleSpec>, Rejected> enroll_decision(const SampleBasis& basis,
                                                                      const ClusterInput& cluster,
                                                                      const SampleContext& context,
                                                                      const gallery::Gallery& gallery);

}  // namespace qarn_identity::assign
