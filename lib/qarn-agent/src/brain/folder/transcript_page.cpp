// The transcript page, rewritten whole, and the stamp that tells the writer
// pass whether it needs rewriting without reading the turns.
#include <fmt/format.h>

#include "qarn_agent/brain/folder/fnv1a.hpp"
#include "qarn_agent/brain/folder/pages.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_agent::brain::folder {
namespace {

// Bumped when the page's form changes, so every transcript is rewritten.
constexpr int kTranscriptPageVersion = 3;
constexpr std::int64_t kHourMs = 3'600'000;

// The text in double quotes with quotes, backslashes and control
// characters escaped, so no two speaker lists give the same stamp text.
std::string escaped(std::string_view text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const auto c = qarn_support::next_code_point(text, at);
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (c == qarn_support::kInvalidCodePoint) {
          qarn_support::append_code_point(out, qarn_support::kReplacementCharacter);
        } else if (qarn_support::is_control(c)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
          qarn_support::append_code_point(out, c);
        }
    }
  }
  return out + "\"";
}

std::string speakers_text(const std::vector<std::pair<std::string, std::string>>& speakers) {
  std::string out = "[";
  for (std::size_t i = 0; i < speakers.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("({}, {})", escaped(speakers[i].first), escaped(speakers[i].second));
  }
  return out + "]";
}

// "05:09" below an hour, "1:02:09" from an hour on.
std::string turn_time(std::int64_t start_ms) {
  const auto ms = std::max<std::int64_t>(start_ms, 0);
  const auto seconds = ms / 1000;
  if (ms < kHourMs) return fmt::format("{:02}:{:02}", seconds / 60, seconds % 60);
  return fmt::format("{}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

std::string speaker_of(const MeetingData& meeting, const std::optional<std::string>& key) {
  const std::string wanted = key.value_or("unknown");
  for (const auto& [speaker_key, label] : meeting.speakers) {
    if (speaker_key == wanted) return label;
  }
  return speaker_label(wanted, std::nullopt);
}

}  // namespace

std::string transcript_path(std::string_view meeting_path) {
  const auto slash = meeting_path.rfind('/');
  const auto folder = slash == std::string_view::npos ? std::string_view() : meeting_path.substr(0, slash);
  auto name = slash == std::string_view::npos ? meeting_path : meeting_path.substr(slash + 1);
  if (name.ends_with(".md")) name.remove_suffix(3);
  if (folder.empty()) return fmt::format("Transcripts/{} (transcript).md", name);
  return fmt::format("{}/Transcripts/{} (transcript).md", folder, name);
}

std::string transcript_stamp(const MeetingData& meeting, std::string_view path, std::string_view meeting_path,
                             std::string_view link_prefix) {
  const auto& size = meeting.transcript;
  const auto text = fmt::format("{}|{}|({}, {}, {})|{}|{}|{}|{}|{}|{}", kTranscriptPageVersion,
                                meeting.meeting.updated_at.value_or(0), size.turns, size.last_end_ms,
                                size.text_length, path, meeting_path, link_prefix, meeting.title, meeting.date,
                                speakers_text(meeting.speakers));
  return fmt::format("{:016x}", Fnv1a().add(text).value());
}

std::string transcript_page(const MeetingData& meeting, const std::vector<qarn_core::repo::Turn>& turns,
                            const Links& links) {
  const auto& id = meeting.meeting.id;
  const auto meeting_link = links.meeting(id);
  const auto front_matter =
      Fm(id).bare("type", "transcript").opt("meeting", meeting_link).bare("date", meeting.date).text() + "---\n";
  std::string body = fmt::format(
      "# {} (transcript)\n\nOrvek rewrites this page in full. Keep your notes on the meeting page: {}\n\n",
      words(meeting.title), meeting_link.value_or(""));
  for (const auto& turn : turns) {
    const auto text = words(turn.text);
    if (text.empty()) continue;
    body += fmt::format("[{}] {}: {}\n", turn_time(turn.start_ms), words(speaker_of(meeting, turn.speaker_key)), text);
  }
  return defuse(fmt::format("{}{}", front_matter, body));
}

}  // namespace qarn_agent::brain::folder
