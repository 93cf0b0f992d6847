// SubRip (.srt) and WebVTT (.vtt) captions, as meeting and video tools
// export them: every cue becomes a turn with the cue's start and end (one
// turn per speaker when a cue holds several voices or dialogue lines); a
// speaker comes from a WebVTT voice tag, from a «Name:» prefix the file
// uses consistently, or from the «Label:» that opens every cue of the
// program's own captions. Both formats share one line reader; a flag
// selects the WebVTT rules (header and block skipping, voice tags, blank
// lines).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qarn_import/model.hpp"

namespace qarn_import::subtitle {

// One speaker's part of a caption cue.
struct Cue {
  std::int64_t start_ms = 0;
  std::optional<std::int64_t> end_ms;  // absent when before the start
  std::string text;
  std::optional<std::string> speaker;  // the WebVTT voice
  friend bool operator==(const Cue&, const Cue&) = default;
};

// A cue still collecting its text lines.
struct OpenCue {
  std::int64_t start_ms = 0;
  std::optional<std::int64_t> end_ms;
  std::vector<std::string> lines;
};

Transcript parse_srt(std::string_view name, std::string_view text);
Transcript parse_vtt(std::string_view name, std::string_view text);
std::vector<Cue> cues(std::string_view text, bool webvtt);
// «00:00:01,000 --> 00:00:02,500 align:start» → (start, end when not earlier).
// Settings may follow the end clock without a space («00:02.000line:40%»).
std::optional<std::pair<std::int64_t, std::optional<std::int64_t>>> timing(std::string_view line);
// A cue's text as shown, cut into one part per WebVTT voice or per dialogue
// line; every part keeps the cue's times.
std::vector<Cue> cue_parts(const OpenCue& open, bool webvtt);
// The character references captions use (&amp;, &#233;, &#xE9;, ...).
std::string decode_entities(std::string_view text);
Transcript transcript(Format format, std::string_view name, const std::vector<Cue>& cues);

}  // namespace qarn_import::subtitle
