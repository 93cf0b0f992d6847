// Speaker keys: how every speaker of a meeting is named within the meeting,
// in the word, turn, speaker, span, question and cluster-embedding tables.
// A key is either a track's default key ("you", "others", "unknown"), which
// the pipeline gives words before attribution and relabelling falls back to,
// or a track key: the track's prefix, ":" and a number (mic:0, sys:2, mix:1).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qarn_core/repo/tracks.hpp"

namespace qarn_core::pipeline::speakers {

inline constexpr std::string_view kMicDefaultKey = "you";
inline constexpr std::string_view kSystemDefaultKey = "others";
inline constexpr std::string_view kMixedDefaultKey = "unknown";

// "mic", "sys" or "mix".
std::string_view key_prefix(repo::TrackKind kind);
// "you", "others" or "unknown".
std::string_view default_key(repo::TrackKind kind);
// The key of the cluster numbered `number` on a track of `kind`.
std::string track_key(repo::TrackKind kind, std::uint32_t number);

// The number of a track key of `kind`: after the colon, an unsigned decimal
// that fits in 32 bits, with at most one leading "+" and leading zeros
// allowed, so mic:+7 and mic:07 both read as 7 (keys are written without
// either). None for any other text, so mic:, mic:+, mic:x, mic:-1, mic:7a and
// mic:4294967296 belong to no track.
std::optional<std::uint32_t> key_number(std::string_view key, repo::TrackKind kind);
inline bool belongs_to(std::string_view key, repo::TrackKind kind) { return key_number(key, kind).has_value(); }

}  // namespace qarn_core::pipeline::speakers
