// What the agent reads about the meeting tools: each description and the
// input schema with every argument's own description.
#include <string>

#include <fmt/core.h>

#include "qarn_mcp/tools/args.hpp"
#include "qarn_mcp/tools/meetings.hpp"

namespace qarn_mcp::tools::meetings {
namespace {

using nlohmann::json;

constexpr std::string_view kFormatLabel = "The kind of meeting, such as 1:1, standup, interview or site walk.";
constexpr std::string_view kSubCollection = "A sub-collection name inside the meeting's top-level collection.";

json described(json schema, std::string_view description) {
  schema["description"] = description;
  return schema;
}

json string_schema() { return {{"type", "string"}}; }
json short_text() { return {{"type", "string"}, {"maxLength", 140}}; }
json topics_schema() {
  return {{"type", "array"}, {"items", {{"type", "string"}, {"maxLength", 140}}}, {"maxItems", 100}};
}
json limit_schema(std::string_view description) {
  return {{"type", "integer"}, {"minimum", 1}, {"maximum", kMaxLimit}, {"description", description}};
}

ToolDef list_def() {
  return {"list_meetings",
          "List recorded meetings, newest first. Each row has the id, title, start time, length, source, collection, "
          "status, who spoke, whether a summary exists, the format label, the topics and how many follow-ups are "
          "still open. person and has_open_follow_ups narrow the list, for questions such as my meetings with Ilse "
          "or what still has work open; with person, person_match says how sure it is that they were there (auto: "
          "likely, not certain). speakers can hold auto names, voice matches nobody confirmed: state those as "
          "guesses.",
          object(with_filters({{"limit", limit_schema("At most this many meetings. The default is 50.")}}), {}),
          ToolEffect::ReadOnly};
}

ToolDef search_def() {
  const json match_in = {
      {"type", "array"},
      {"minItems", 1},
      {"items", {{"type", "string"}, {"enum", {"transcript", "title", "summary"}}}},
      {"description",
       "Where to look: transcript, title, summary. The default is transcript only. With title or summary, a meeting "
       "whose title (else summary) holds every word as a whole word is one hit, newest first, before the transcript "
       "hits, which then get at least half the limit."}};
  return {"search_meetings",
          "Search every transcript for words. Each hit has the meeting id and title, where the matching turn starts "
          "(start_ms), a snippet with the matches in bold, who said it (speaker) and how sure that name is "
          "(speaker_state: an auto name is a voice match nobody confirmed, so state it as a guess). Transcript hits "
          "are shared out between the meetings, the best hit of each meeting before the second of any, and each "
          "says how many turns of its meeting hold the words (meeting_turn_hits); for more of one meeting, search "
          "again with its meeting_id. To search meeting titles and summaries too, add match_in, such as "
          "[\"title\", \"summary\", \"transcript\"]: those hits come first, one per meeting, newest first, whole "
          "words only, with start_ms null. The list_meetings filters narrow it.",
          object(with_filters({{"query", described(string_schema(), "Words that must all appear.")},
                               {"limit", limit_schema("At most this many hits. The default is 20.")},
                               {"match_in", match_in},
                               {"meeting_id",
                                described(string_schema(), "Only the transcript hits of this meeting, best first.")},
                               {"offset",
                                {{"type", "integer"},
                                 {"minimum", 0},
                                 {"description",
                                  "Skip this many transcript hits, for the next page: the number of transcript hits "
                                  "already read with the same query and filters. The default is 0."}}}}),
                 {"query"}),
          ToolEffect::ReadOnly};
}

ToolDef get_def() {
  return {"get_meeting",
          "Read one meeting: details, collection, speakers (a name only when the speaker is named, otherwise a label "
          "such as Speaker 2), the turns of the transcript with turn_count, follow-ups, the summary if one was "
          "written, audio file paths on this machine, and the engine with an upgraded flag. For a long meeting, set "
          "include_transcript to false and read the transcript in pages with get_transcript. A speaker's state says "
          "how sure its name is: only owner and confirmed are facts; auto is a voice match nobody confirmed, so "
          "state that name as a guess.",
          object({{"meeting_id", string_schema()},
                  {"include_words",
                   {{"type", "boolean"},
                    {"description",
                     "Also return every word with its timing. Off by default; the turns are usually enough."}}},
                  {"include_transcript",
                   {{"type", "boolean"},
                    {"description",
                     "Return the turns. On by default; false returns turns as an empty list (turn_count still says "
                     "how many there are)."}}}},
                 {"meeting_id"}),
          ToolEffect::ReadOnly};
}

ToolDef write_summary_def() {
  return {"write_summary",
          "Write the meeting's title, format label, summary and topics. The title should state the outcome. "
          "collection files the meeting under a sub-collection inside its current top-level collection, made if it "
          "does not exist; a meeting never moves between Work and Personal.",
          object({{"meeting_id", string_schema()},
                  {"title", short_text()},
                  {"format_label", described(short_text(), kFormatLabel)},
                  {"summary_markdown", described(string_schema(), "The summary as Markdown, at most 200 KB.")},
                  {"collection", described(short_text(), kSubCollection)},
                  {"topics", topics_schema()}},
                 {"meeting_id", "title", "format_label", "summary_markdown"}),
          ToolEffect::IdempotentWrite};
}

ToolDef transcript_def() {
  return {
      "get_transcript",
      "Read a meeting's transcript a page at a time, for meetings too long to read whole. A page holds whole turns up "
      "to max_chars characters, and at least one turn. Pass next_offset back as offset for the next page; it is null "
      "at the end. from_ms and to_ms keep only the turns that overlap that part of the meeting. The compact format "
      "is one line per turn, [mm:ss] Name: text (h:mm:ss when the meeting is an hour or longer), where a name ending "
      "in ? is a voice match nobody confirmed. format json returns the turns as objects instead.",
      object({{"meeting_id", string_schema()},
              {"from_ms",
               {{"type", "integer"},
                {"minimum", 0},
                {"description", "Only turns that end after this, ms into the meeting."}}},
              {"to_ms",
               {{"type", "integer"},
                {"minimum", 1},
                {"description", "Only turns that start before this, ms into the meeting."}}},
              {"offset",
               {{"type", "integer"},
                {"minimum", 0},
                {"description",
                 "The turn to start at, counted from 0 over the whole meeting: next_offset from the page before. The "
                 "default is 0."}}},
              {"max_chars",
               {{"type", "integer"},
                {"minimum", 1},
                {"maximum", kMaxPageChars},
                {"description", fmt::format("The most characters of transcript in one page. The default is {}.",
                                            kDefaultPageChars)}}},
              {"format",
               {{"type", "string"},
                {"enum", {"compact", "json"}},
                {"description", "compact (the default) or json."}}}},
             {"meeting_id"}),
      ToolEffect::ReadOnly};
}

ToolDef update_def() {
  return {"update_meeting",
          "Change a meeting's title, format label, topics or collection and leave its summary as it is. Give only "
          "what changes; topics replaces the whole list. collection files the meeting under a sub-collection inside "
          "its current top-level collection, made if it does not exist; a meeting never moves between Work and "
          "Personal. Returns the details as they are now.",
          object({{"meeting_id", string_schema()},
                  {"title", short_text()},
                  {"format_label", described(short_text(), kFormatLabel)},
                  {"topics", described(topics_schema(), "The new topics. An empty list clears them.")},
                  {"collection", described(short_text(), kSubCollection)}},
                 {"meeting_id"}),
          ToolEffect::IdempotentWrite};
}

ToolDef collections_def() {
  return {"list_collections",
          "List every collection in tree order, each parent before its sub-collections. Each has the id, name, "
          "parent, top-level collection (Work or Personal), the agent its meetings go to, and how many meetings are "
          "filed directly in it (meetings) and in it with its sub-collections (meetings_total).",
          object(json::object(), {}), ToolEffect::ReadOnly};
}

}  // namespace

json with_filters(const json& properties) {
  const auto time = [](std::string_view prefix) {
    return json{{"type", "string"}, {"description", fmt::format("{} {}", prefix, kTimeDescription)}};
  };
  json filters = {
      {"since", time("Only meetings that started at or after this.")},
      {"until", time("Only meetings that started before this.")},
      {"collection",
       described(string_schema(),
                 "Only meetings in this collection (by name, such as Work or Personal), its sub-collections included.")},
      {"person",
       described(string_schema(),
                 "Only meetings this person was in: a person id, the exact name of somebody in People, or me for the "
                 "user. They count as in a meeting when a speaker there is named as them (owner, confirmed or auto, "
                 "never a suggestion); each row then has person_match, confirmed or auto (likely, not certain).")},
      {"has_open_follow_ups",
       {{"type", "boolean"},
        {"description", "true: only meetings with at least one open follow-up. false: only meetings with none."}}}};
  if (properties.is_object())
    for (const auto& [name, schema] : properties.items()) filters[name] = schema;
  return filters;
}

std::vector<ToolDef> defs() {
  return {list_def(),       search_def(), get_def(), write_summary_def(),
          transcript_def(), update_def(), collections_def()};
}

}  // namespace qarn_mcp::tools::meetings
