// The thresholds of identification and the one way they are compared: the f32
// value plus a hair, so that a similarity meant to sit exactly on a threshold
// is not lost to rounding.
#pragma once

namespace qarn_identity::assign {

inline constexpr float kThresholdSlack = 0.00001f;

// Below this voice similarity an owner is not even a candidate.
inline constexpr float kMinVoice = 0.55f;
// A decision needs this lead over the runner-up owner and over every other
// cluster of the meeting that scores the same owner.
inline constexpr float kMinMargin = 0.08f;
// A decision needs this voice, more when the owner's voice was only heard on
// another channel.
inline constexpr float kSameChannelVoice = 0.70f;
inline constexpr float kCrossChannelVoice = 0.75f;

inline bool reaches(float value, float threshold) { return value + kThresholdSlack >= threshold; }

}  // namespace qarn_identity::assign
