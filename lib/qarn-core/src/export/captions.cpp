// The transcript as SubRip and WebVTT captions.
#include <fmt/format.h>

#include <algorithm>

#include "qarn_core/export/captions.hpp"
#include "qarn_core/export/text_parts.hpp"
#include "qarn_core/text/text.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_core::export_ {
namespace {

// A caption's lines end at any line break, and a blank line ends the cue, so
// a break inside a speaker's name or a turn's text would cut the cue short
// or start a broken one: each CR LF pair, CR and LF becomes one space. Every
// other control but tab is left out, as a player or a terminal would act on
// it.
std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    out += text[i] == '\r' || text[i] == '\n' ? ' ' : text[i];
  }
  return qarn_support::strip_controls(out, U"\t");
}

std::string cue_text(const ExportTurn& turn) { return one_line(trim(turn.text)); }

// hh:mm:ss plus the separator and milliseconds; hours take as many digits as
// they need.
std::string clock(std::int64_t ms, char separator) {
  return fmt::format("{:02}:{:02}:{:02}{}{:03}", ms / 3'600'000, (ms / 60'000) % 60, (ms / 1000) % 60, separator,
                     ms % 1000);
}

// A turn that does not end after its start shows for one second.
std::string cue_times(const ExportTurn& turn, char separator) {
  const std::int64_t start = std::max<std::int64_t>(turn.start_ms, 0);
  const std::int64_t end = std::max<std::int64_t>(turn.end_ms > turn.start_ms ? turn.end_ms : turn.start_ms + 1000, 0);
  return fmt::format("{} --> {}", clock(start, separator), clock(end, separator));
}

}  // namespace

std::string to_srt(const ExportMeeting& meeting) {
  std::string out;
  std::size_t number = 0;
  for (const auto& turn : meeting.turns)
    out += fmt::format("{}\r\n{}\r\n{}: {}\r\n\r\n", ++number, cue_times(turn, ','), one_line(turn.speaker),
                       cue_text(turn));
  return out;
}

std::string to_vtt(const ExportMeeting& meeting) {
  std::string out = "WEBVTT\n\n";
  for (const auto& turn : meeting.turns)
    out += fmt::format("{}\n<v {}>{}\n\n", cue_times(turn, '.'), markup_escaped(one_line(turn.speaker)),
                       markup_escaped(cue_text(turn)));
  return out;
}

}  // namespace qarn_core::export_
