// The meeting tools' calls: each argument checked in the documented order,
// the first failure answered, then one store operation.
#include <fmt/core.h>

#include <algorithm>
#include <limits>

#include "qarn_core/text/text.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_mcp/tools/args.hpp"
#include "qarn_mcp/tools/meeting_args.hpp"
#include "qarn_mcp/tools/meetings.hpp"
#include "qarn_mcp/tools/result.hpp"

namespace qarn_mcp::tools::meetings {
namespace {

constexpr std::size_t kIdChars = 128;
constexpr std::size_t kQueryChars = 500;
constexpr std::size_t kMaxTopics = 100;
constexpr std::size_t kMaxSummaryBytes = 204800;
constexpr std::uint64_t kDefaultListLimit = 50;
constexpr std::uint64_t kDefaultSearchLimit = 20;

template <class Record>
nlohmann::json listed(std::string_view member, const std::vector<Record>& records) {
  auto items = nlohmann::json::array();
  for (const Record& record : records) items.push_back(store::serialize(record));
  return nlohmann::json{{std::string(member), std::move(items)}};
}

Result<> list_meetings(const store::McpStore& store, const nlohmann::json& arguments) {
  auto args = QARN_TRY(parse<ListMeetingsArgs>("list_meetings", arguments));
  const auto rows = QARN_TRY(limit(args.limit, kDefaultListLimit));
  const FilterArgs filters{args.since, args.until, args.collection, args.person, args.has_open_follow_ups};
  auto filter = QARN_TRY(filters.filter(rows));
  auto meetings = QARN_TRY(store.list_meetings(filter));
  return to_json(listed("meetings", meetings));
}

Result<store::MatchIn> places(const std::optional<std::vector<std::string>>& match_in) {
  if (!match_in) return store::MatchIn{};
  if (match_in->empty())
    return std::unexpected(
        bad("match_in needs at least one of transcript, title and summary. Leave it out to search transcripts only."));
  store::MatchIn places{.transcript = false, .title = false, .summary = false};
  for (const std::string& given : *match_in) {
    const std::string_view place = qarn_core::trim(given);
    if (place == "transcript") places.transcript = true;
    else if (place == "title") places.title = true;
    else if (place == "summary") places.summary = true;
    else
      return std::unexpected(
          bad(fmt::format("{} is not a place to search. match_in can hold transcript, title and summary.", place)));
  }
  return places;
}

Result<> search_meetings(const store::McpStore& store, const nlohmann::json& arguments) {
  auto args = QARN_TRY(parse<SearchArgs>("search_meetings", arguments));
  auto query = QARN_TRY(text("query", args.query, kQueryChars));
  const auto rows = QARN_TRY(limit(args.limit, kDefaultSearchLimit));
  const FilterArgs filters{args.since, args.until, args.collection, args.person, args.has_open_follow_ups};
  auto filter = QARN_TRY(filters.filter(rows));
  auto match_in = QARN_TRY(places(args.match_in));
  store::TranscriptPage page;
  if (args.meeting_id) page.meeting_id = QARN_TRY(text("meeting_id", *args.meeting_id, kIdChars));
  const auto skipped = QARN_TRY(offset("offset", args.offset.value_or(0)));
  page.offset = static_cast<std::uint32_t>(std::min<std::uint64_t>(skipped, std::numeric_limits<std::uint32_t>::max()));
  auto hits = QARN_TRY(store.search_meetings(query, filter, match_in, page));
  return to_json(listed("hits", hits));
}

Result<> get_meeting(const store::McpStore& store, const nlohmann::json& arguments) {
  auto args = QARN_TRY(parse<GetMeetingArgs>("get_meeting", arguments));
  auto id = QARN_TRY(text("meeting_id", args.meeting_id, kIdChars));
  auto view = QARN_TRY(store.get_meeting(id, args.include_words));
  // turn_count keeps counting the turns left out.
  if (args.include_transcript == false) view.turns.clear();
  return to_json(view);
}

Result<> write_summary(const store::McpStore& store, std::string_view agent, const nlohmann::json& arguments) {
  auto args = QARN_TRY(parse<WriteSummaryArgs>("write_summary", arguments));
  if (qarn_core::trim(args.summary_markdown).empty()) return std::unexpected(bad("summary_markdown cannot be empty."));
  if (args.summary_markdown.size() > kMaxSummaryBytes)
    return std::unexpected(bad("summary_markdown can be at most 200 KB."));
  // Markdown has lines and may indent with tabs; any other control would
  // ring or recolour a terminal that shows the summary.
  args.summary_markdown = QARN_TRY(with_lines("summary_markdown", args.summary_markdown));
  QARN_CHECK(count("topics", args.topics.size(), 0, kMaxTopics));
  store::SummaryInput input;
  input.topics = QARN_TRY(topics(args.topics));
  input.meeting_id = QARN_TRY(text("meeting_id", args.meeting_id, kIdChars));
  input.title = QARN_TRY(name_text("title", args.title, kNameChars));
  input.format_label = QARN_TRY(name_text("format_label", args.format_label, kNameChars));
  input.collection = QARN_TRY(opt_name_text("collection", args.collection, kNameChars));
  // The Markdown is the agent's as written, white space and all, its lines
  // ended by line feeds.
  input.summary_markdown = std::move(args.summary_markdown);
  auto written = QARN_TRY(store.write_summary(agent, input));
  return to_json(written);
}

Result<> update_meeting(const store::McpStore& store, std::string_view agent, const nlohmann::json& arguments) {
  auto args = QARN_TRY(parse<UpdateMeetingArgs>("update_meeting", arguments));
  store::MeetingUpdate update;
  if (args.topics) {
    QARN_CHECK(count("topics", args.topics->size(), 0, kMaxTopics));
    update.topics = QARN_TRY(topics(*args.topics));
  }
  update.meeting_id = QARN_TRY(text("meeting_id", args.meeting_id, kIdChars));
  update.title = QARN_TRY(opt_name_text("title", args.title, kNameChars));
  update.format_label = QARN_TRY(opt_name_text("format_label", args.format_label, kNameChars));
  update.collection = QARN_TRY(opt_name_text("collection", args.collection, kNameChars));
  if (!update.title && !update.format_label && !update.topics && !update.collection)
    return std::unexpected(bad("update_meeting needs at least one of title, format_label, topics or collection."));
  auto result = QARN_TRY(store.update_meeting(agent, update));
  return to_json(result);
}

Result<> list_collections(const store::McpStore& store, const nlohmann::json& arguments) {
  QARN_CHECK(parse<NoArgs>("list_collections", arguments));
  auto collections = QARN_TRY(store.list_collections());
  return to_json(listed("collections", collections));
}

}  // namespace

Result<store::MeetingFilter> FilterArgs::filter(std::uint64_t limit) const {
  store::MeetingFilter filter;
  filter.since = QARN_TRY(opt_time("since", since));
  filter.until = QARN_TRY(opt_time("until", until));
  filter.collection = QARN_TRY(opt_text("collection", collection, kNameChars));
  filter.person = QARN_TRY(opt_text("person", person, kNameChars));
  filter.limit = static_cast<std::uint32_t>(limit);
  filter.has_open_follow_ups = has_open_follow_ups;
  return filter;
}

Result<> call(const store::McpStore& store, std::string_view agent, std::string_view name,
              const nlohmann::json& arguments) {
  if (name == "list_meetings") return list_meetings(store, arguments);
  if (name == "search_meetings") return search_meetings(store, arguments);
  if (name == "get_meeting") return get_meeting(store, arguments);
  if (name == "write_summary") return write_summary(store, agent, arguments);
  if (name == "get_transcript") return get_transcript(store, arguments);
  if (name == "update_meeting") return update_meeting(store, agent, arguments);
  if (name == "list_collections") return list_collections(store, arguments);
  return std::unexpected(unknown(name));
}

}  // namespace qarn_mcp::tools::meetings
