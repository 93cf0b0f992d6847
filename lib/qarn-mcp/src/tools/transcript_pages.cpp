// get_transcript: a meeting's turns a page at a time, whole turns only, up
// to a character budget; and the compact line format pages and the meeting
// resource share.
#include <algorithm>

#include <fmt/core.h>

#include "qarn_core/text/text.hpp"
#include "qarn_core/text/unicode.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_mcp/tools/args.hpp"
#include "qarn_mcp/tools/meeting_args.hpp"
#include "qarn_mcp/tools/meetings.hpp"
#include "qarn_mcp/tools/result.hpp"

namespace qarn_mcp::tools::meetings {
namespace {

constexpr std::size_t kIdChars = 128;

enum class PageFormat { Compact, Json };

struct PageRequest {
  std::string meeting_id;
  std::optional<std::int64_t> from_ms;
  std::optional<std::int64_t> to_ms;
  std::size_t offset = 0;
  std::size_t budget = kDefaultPageChars;
  PageFormat format = PageFormat::Compact;
};

Result<PageRequest> checked(const TranscriptArgs& args) {
  PageRequest request;
  request.meeting_id = QARN_TRY(text("meeting_id", args.meeting_id, kIdChars));
  if (args.from_ms) request.from_ms = static_cast<std::int64_t>(QARN_TRY(offset("from_ms", *args.from_ms)));
  if (args.to_ms) {
    request.to_ms = static_cast<std::int64_t>(QARN_TRY(offset("to_ms", *args.to_ms)));
    if (request.from_ms && *request.to_ms <= *request.from_ms)
      return std::unexpected(bad("to_ms must be after from_ms."));
  }
  request.offset = static_cast<std::size_t>(QARN_TRY(offset("offset", args.offset.value_or(0))));
  if (args.max_chars) {
    if (*args.max_chars < 1 || *args.max_chars > kMaxPageChars)
      return std::unexpected(bad(fmt::format("max_chars must be between 1 and {}.", kMaxPageChars)));
    request.budget = static_cast<std::size_t>(*args.max_chars);
  }
  if (args.format) {
    const std::string_view format = qarn_core::trim(*args.format);
    if (format == "json") request.format = PageFormat::Json;
    else if (format != "compact")
      return std::unexpected(bad(fmt::format("format must be compact or json, not {}.", format)));
  }
  return request;
}

// Whether a turn overlaps the asked part; a turn without length lasts 1 ms.
bool after_from(const store::TurnView& turn, const std::optional<std::int64_t>& from_ms) {
  return !from_ms || std::max(turn.end_ms, turn.start_ms + 1) > *from_ms;
}

struct Page {
  std::vector<std::size_t> taken;  // indices over the whole meeting
  std::vector<std::string> texts;  // the taken turns' texts
  std::optional<std::size_t> next_offset;
};

// A turn's text on the page: its compact line, or its record as compact JSON.
Result<std::string> turn_text(const store::TurnView& turn, PageFormat format, const CompactFormat& compact) {
  if (format == PageFormat::Compact) return compact.line(turn);
  try {
    return store::serialize(turn).dump();
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(
        ToolError(ToolError::Kind::Failed, fmt::format("The transcript could not be written: {}.", error.what())));
  }
}

Result<Page> choose(const store::MeetingView& meeting, const PageRequest& request, const CompactFormat& compact) {
  Page page;
  std::size_t total = 0;
  for (std::size_t index = request.offset; index < meeting.turns.size(); ++index) {
    const auto& turn = meeting.turns[index];
    if (request.to_ms && turn.start_ms >= *request.to_ms) break;
    if (!after_from(turn, request.from_ms)) continue;
    std::string text = QARN_TRY(turn_text(turn, request.format, compact));
    total += qarn_core::char_count(text) + 1;
    if (total > request.budget && !page.taken.empty()) {
      page.next_offset = index;
      break;
    }
    page.taken.push_back(index);
    page.texts.push_back(std::move(text));
  }
  return page;
}

std::string note(const PageRequest& request, const Page& page) {
  std::string state;
  if (page.next_offset)
    state = fmt::format("More turns follow: call get_transcript again with offset {} for the next page.",
                        *page.next_offset);
  else if (request.from_ms || request.to_ms)
    state = "This is the end of the asked part of the transcript.";
  else
    state = "This is the end of the transcript.";
  if (request.format == PageFormat::Compact) return fmt::format("{} {}", kCompactLegend, state);
  return fmt::format("Look each turn's speaker_key up in speakers: its state says how sure the name is. {}", state);
}

nlohmann::json page_result(const store::MeetingView& meeting, const PageRequest& request, const Page& page) {
  auto speakers = nlohmann::json::array();
  for (const auto& speaker : meeting.speakers)
    speakers.push_back({{"key", speaker.key},
                        {"name", speaker.name},
                        {"label", speaker.label},
                        {"state", speaker.state ? nlohmann::json(*speaker.state) : nlohmann::json(nullptr)}});
  nlohmann::json out = {
      {"meeting_id", meeting.id},
      {"title", meeting.title ? nlohmann::json(*meeting.title) : nlohmann::json(nullptr)},
      {"started_at", meeting.started_at},
      {"duration_ms", meeting.duration_ms ? nlohmann::json(*meeting.duration_ms) : nlohmann::json(nullptr)},
      {"speakers", std::move(speakers)},
      {"total_turns", meeting.turns.size()},
      {"offset", page.taken.empty() ? request.offset : page.taken.front()},
      {"returned_turns", page.taken.size()},
      {"next_offset", page.next_offset ? nlohmann::json(*page.next_offset) : nlohmann::json(nullptr)},
      {"note", note(request, page)}};
  if (request.format == PageFormat::Compact) {
    std::string transcript;
    for (const auto& line : page.texts) {
      if (!transcript.empty()) transcript += '\n';
      transcript += line;
    }
    out["transcript"] = std::move(transcript);
  } else {
    auto turns = nlohmann::json::array();
    for (std::size_t index : page.taken) turns.push_back(store::serialize(meeting.turns[index]));
    out["turns"] = std::move(turns);
  }
  return out;
}

std::string two_digits(std::int64_t value) { return fmt::format("{:02}", value); }

}  // namespace

Result<> get_transcript(const store::McpStore& store, const nlohmann::json& arguments) {
  auto args = QARN_TRY(parse<TranscriptArgs>("get_transcript", arguments));
  auto request = QARN_TRY(checked(args));
  auto meeting = QARN_TRY(store.get_meeting(request.meeting_id, false));
  const CompactFormat compact(meeting);
  const Page page = QARN_TRY(choose(meeting, request, compact));
  return to_json(page_result(meeting, request, page));
}

std::string compact_name(const store::SpeakerView& speaker) {
  if (speaker.state && speaker.person_id) {
    if (*speaker.state == "auto") return fmt::format("{}?", speaker.name);
    if (*speaker.state == "owner" || *speaker.state == "confirmed") return speaker.name;
  }
  return speaker.label;
}

CompactFormat::CompactFormat(const store::MeetingView& meeting) {
  for (const auto& speaker : meeting.speakers) names_[speaker.key] = compact_name(speaker);
  std::int64_t latest = meeting.duration_ms.value_or(0);
  for (const auto& turn : meeting.turns) latest = std::max(latest, turn.end_ms);
  long_meeting_ = latest >= kLongMeetingMs;
}

std::string CompactFormat::line(const store::TurnView& turn) const {
  const auto named = names_.find(turn.speaker_key);
  const std::string& name = named != names_.end() ? named->second : turn.speaker;
  const std::int64_t t = std::max<std::int64_t>(turn.start_ms, 0);
  const std::int64_t minutes = t / 60000;
  const std::int64_t seconds = (t / 1000) % 60;
  const std::string time = long_meeting_
                               ? fmt::format("{}:{}:{}", t / 3600000, two_digits(minutes % 60), two_digits(seconds))
                               : fmt::format("{}:{}", two_digits(minutes), two_digits(seconds));
  return fmt::format("[{}] {}: {}", time, name, turn.text);
}

}  // namespace qarn_mcp::tools::meetings
