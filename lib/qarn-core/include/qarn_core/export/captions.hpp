// A meeting's transcript as captions: SubRip (.srt) and WebVTT (.vtt), one
// cue per turn with the speaker's name, so that video players and caption
// editors show who said what. A line break inside a name or a turn is a
// space, and no other control but tab is written. Pure functions of the
// gathered meeting.
#pragma once

#include <string>

#include "qarn_core/export/meeting.hpp"

namespace qarn_core::export_ {

// Numbered cues "start --> end" with "Speaker: text", lines ended by CR LF;
// empty for an empty transcript.
std::string to_srt(const ExportMeeting& meeting);

// "WEBVTT", then cues "start --> end" with "<v Speaker>text", lines ended by
// LF.
std::string to_vtt(const ExportMeeting& meeting);

}  // namespace qarn_core::export_
