#include "qarn_mcp/resources.hpp"

#include <algorithm>

#include <fmt/core.h>
#include <fmt/ranges.h>

#include "qarn_core/text/text.hpp"
#include "qarn_core/text/unicode.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_mcp/time.hpp"
#include "qarn_mcp/tools/meetings.hpp"
#include "qarn_support/civil_days.hpp"

namespace qarn_mcp::resources {
namespace {

using nlohmann::json;

constexpr std::string_view kMime = "text/markdown";
constexpr std::size_t kMaxIdBytes = 128;
constexpr std::uint32_t kListedMeetings = 20;

bool id_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The calendar form of `time::iso`, "YYYY-MM-DDTHH:MM:SS.mmmZ"; an instant
// beyond the calendar range has none.
std::optional<std::string> calendar_iso(std::int64_t ms) {
  std::string iso = time::iso(ms);
  if (iso.size() != 24 || iso[10] != 'T') return std::nullopt;
  return iso;
}

std::string title_of(const std::optional<std::string>& title) { return title.value_or("Untitled meeting"); }

std::string collection_line(const std::optional<store::CollectionRef>& collection) {
  if (!collection) return "none";
  if (collection->name == collection->top_level) return collection->name;
  return fmt::format("{} (in {})", collection->name, collection->top_level);
}

std::string state_words(const std::optional<std::string>& state) {
  if (!state) return "not named";
  if (*state == "confirmed") return "confirmed";
  if (*state == "owner") return "owner, the user";
  if (*state == "auto") return "auto, a voice match nobody confirmed, so a guess";
  return fmt::format("{}, not named", *state);
}

// A due on a day shows the day alone; one at a moment shows the moment.
std::string due_words(const store::FollowUpView& follow_up) {
  if (follow_up.due_all_day && follow_up.due_local) return *follow_up.due_local;
  if (auto ms = time::parse(*follow_up.due); ms && *ms % qarn_support::kDayMs == 0)
    if (auto iso = calendar_iso(*ms)) return iso->substr(0, 10);
  return when(*follow_up.due);
}

std::string follow_up_line(const store::FollowUpView& follow_up) {
  std::vector<std::string> details;
  if (follow_up.owner) details.push_back(fmt::format("owner {}", *follow_up.owner));
  if (follow_up.due) details.push_back(fmt::format("due {}", due_words(follow_up)));
  const std::string extra = details.empty() ? "" : fmt::format(" ({})", fmt::join(details, ", "));
  return fmt::format("- [{}] {}{}\n", follow_up.state, follow_up.text, extra);
}

void transcript_section(const store::MeetingView& meeting, std::string& out) {
  out += "\n## Transcript\n\n";
  if (meeting.turns.empty()) {
    out += "There is no transcript yet.\n";
    return;
  }
  out += tools::meetings::kCompactLegend;
  out += "\n\n";
  const tools::meetings::CompactFormat compact(meeting);
  std::size_t written = 0;
  std::size_t chars = 0;
  for (const auto& turn : meeting.turns) {
    std::string line = compact.line(turn);
    const std::size_t cost = qarn_core::char_count(line) + 1;
    // The first turn is always written, however long.
    if (written > 0 && chars + cost > kTranscriptChars) break;
    chars += cost;
    out += line;
    out += '\n';
    ++written;
  }
  out += '\n';
  if (written == meeting.turns.size()) {
    out += "This is the whole transcript.\n";
  } else {
    out += fmt::format(
        "The transcript continues for {} more turns: call get_transcript with meeting_id {} and offset {} for the "
        "next page.\n",
        meeting.turns.size() - written, meeting.id, written);
  }
}

std::string document(const store::MeetingView& meeting) {
  std::string out = fmt::format("# {}\n\n", title_of(meeting.title));
  out += fmt::format("- Meeting id: {}\n", meeting.id);
  out += fmt::format("- Date: {}\n", when(meeting.started_at));
  out += fmt::format("- Length: {}\n", length(meeting.duration_ms));
  out += fmt::format("- Collection: {}\n", collection_line(meeting.collection));
  if (meeting.summary) {
    if (meeting.summary->format_label) out += fmt::format("- Format: {}\n", *meeting.summary->format_label);
    if (!meeting.summary->topics.empty())
      out += fmt::format("- Topics: {}\n", fmt::join(meeting.summary->topics, ", "));
  }

  out += "\n## Speakers\n\n";
  for (const auto& speaker : meeting.speakers)
    out += fmt::format("- {}: {}\n", tools::meetings::compact_name(speaker), state_words(speaker.state));
  if (meeting.speakers.empty()) out += "Nobody is identified yet.\n";

  out += "\n## Summary\n\n";
  if (meeting.summary && !qarn_core::trim(meeting.summary->summary_markdown).empty()) {
    // Trailing white space goes; leading white space is the writer's.
    const std::string_view markdown = meeting.summary->summary_markdown;
    const std::string_view trimmed = qarn_core::trim(markdown);
    out += markdown.substr(0, static_cast<std::size_t>(trimmed.data() + trimmed.size() - markdown.data()));
    out += '\n';
  } else {
    out += "No summary has been written yet.\n";
  }

  out += "\n## Follow-ups\n\n";
  for (const auto& follow_up : meeting.follow_ups) out += follow_up_line(follow_up);
  if (meeting.follow_ups.empty()) out += "None filed.\n";

  transcript_section(meeting, out);
  return out;
}

}  // namespace

json templates() {
  return {{"resourceTemplates",
           json::array({{{"uriTemplate", fmt::format("{}{{meeting_id}}", kPrefix)},
                         {"name", "meeting"},
                         {"title", "Meeting"},
                         {"description",
                          "One recorded meeting as Markdown: details, speakers, summary, follow-ups and the "
                          "transcript. meeting_id comes from list_meetings or search_meetings."},
                         {"mimeType", kMime}}})}};
}

Result<> list(const store::McpStore& store) {
  store::MeetingFilter newest;
  newest.limit = kListedMeetings;
  auto meetings = store.list_meetings(newest);
  if (!meetings) return std::unexpected(internal(meetings.error()));
  auto listed = json::array();
  for (const auto& meeting : *meetings)
    listed.push_back({{"uri", fmt::format("{}{}", kPrefix, meeting.id)},
                      {"name", title_of(meeting.title)},
                      {"description", fmt::format("{}, {}", when(meeting.started_at), length(meeting.duration_ms))},
                      {"mimeType", kMime}});
  return json{{"resources", std::move(listed)}};
}

Result<> read(const store::McpStore& store, std::string_view uri) {
  auto id = meeting_id(uri);
  if (!id)
    return std::unexpected(ResourceError{
        kNotFound, fmt::format("{} is not a Orvek resource. A meeting is read as {}<meeting_id>, with an id from "
                               "list_meetings.",
                               uri, kPrefix)});
  auto meeting = store.get_meeting(*id, false);
  if (!meeting) {
    if (meeting.error().kind() != store::StoreError::Kind::NotFound) return std::unexpected(internal(meeting.error()));
    return std::unexpected(ResourceError{
        kNotFound,
        fmt::format("No meeting has the id {}. list_meetings or resources/list shows the meetings there are.", *id)});
  }
  return json{{"contents", json::array({{{"uri", uri}, {"mimeType", kMime}, {"text", document(*meeting)}}})}};
}

std::optional<std::string> meeting_id(std::string_view uri) {
  if (!uri.starts_with(kPrefix)) return std::nullopt;
  const std::string_view rest = uri.substr(kPrefix.size());
  if (rest.empty() || rest.size() > kMaxIdBytes || !std::ranges::all_of(rest, id_byte)) return std::nullopt;
  return std::string(rest);
}

std::string when(std::string_view iso) {
  auto ms = time::parse(iso);
  if (!ms) return std::string(iso);
  auto calendar = calendar_iso(*ms);
  if (!calendar) return std::string(iso);
  return fmt::format("{} {} UTC", calendar->substr(0, 10), calendar->substr(11, 5));
}

std::string length(std::optional<std::int64_t> ms) {
  if (!ms) return "length not known";
  const std::int64_t t = std::max<std::int64_t>(*ms, 0);
  if (t < 60000) return fmt::format("{} s", t / 1000);
  if (t < 3600000) return fmt::format("{} min", t / 60000);
  return fmt::format("{} h {} min", t / 3600000, (t % 3600000) / 60000);
}

ResourceError internal(const store::StoreError& error) { return {kInternal, error.message()}; }

}  // namespace qarn_mcp::resources
