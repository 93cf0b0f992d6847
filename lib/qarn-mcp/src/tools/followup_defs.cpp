// What the agent reads about the follow-up tools: each description and the
// input schema with every argument's own description.
#include <string>

#include "qarn_mcp/tools/args.hpp"
#include "qarn_mcp/tools/followups.hpp"

namespace qarn_mcp::tools::followups {
namespace {

using nlohmann::json;


std::string with_iso(std::string_view before, std::string_view after = "") {
  return std::string(before) + std::string(kTimeDescription) + std::string(after);
}

ToolDef add_def() {
  const json item = object(
      {
          {"id",
           text_property("Only to correct a follow-up already filed for this meeting: its id from get_meeting. Then "
                         "give just what changes (text, owner or due). An empty owner or due clears it.")},
          {"text", text_property("What should happen. A new follow-up needs it.")},
          {"owner", text_property("Who owns it: a person id or the exact name of somebody in People.")},
          {"due", text_property(with_iso("When it is due. ", " A date without a time is due that day, all day."))},
          {"source_ms",
           {{"type", "integer"}, {"minimum", 0}, {"description", "Where it was said, ms into the meeting."}}},
          {"external_ref", text_property("The same item somewhere else, such as a to-do id or a URL.")},
      },
      {});
  return {"add_follow_ups",
          "File follow-ups that came out of the meeting, or correct one already filed for it by giving its id. Returns "
          "their ids. An owner can also be me, for the user.",
          object({{"meeting_id", text_property()},
                  {"items", {{"type", "array"}, {"minItems", 1}, {"maxItems", 100}, {"items", item}}}},
                 {"meeting_id", "items"}),
          ToolEffect::Write};
}

ToolDef list_def() {
  return {
      "list_follow_ups",
      "List follow-ups across meetings, each with its meeting's title and start. Open ones come first, soonest due "
      "first and undated last; with state done, dropped or all, the rest follow, latest change first. owner me "
      "lists what the user promised. overdue true keeps open ones due before now. since and until are on the "
      "meeting's start. Use it for questions such as what did I promise or what is late.",
      object(
          {
              {"state", enum_property({"open", "done", "dropped", "all"}, "open (the default), done, dropped or all.")},
              {"owner", text_property("Only follow-ups this person owns: a person id, the exact name of somebody in "
                                      "People, or me for the user.")},
              {"meeting_id", text_property("Only this meeting's follow-ups.")},
              {"collection", text_property("Only follow-ups of meetings in this collection (by name, such as Work or "
                                           "Personal), its sub-collections included.")},
              {"since", text_property(with_iso("Only follow-ups of meetings that started at or after this. "))},
              {"until", text_property(with_iso("Only follow-ups of meetings that started before this. "))},
              {"due_before", text_property(with_iso("Only follow-ups due before this. "))},
              {"due_after", text_property(with_iso("Only follow-ups due at or after this. "))},
              {"overdue",
               {{"type", "boolean"},
                {"description", "true: only open follow-ups due before now. false: only the others."}}},
              {"limit",
               {{"type", "integer"},
                {"minimum", 1},
                {"maximum", kMaxLimit},
                {"description", "At most this many. The default is 50."}}},
          },
          {}),
      ToolEffect::ReadOnly};
}

ToolDef update_def() {
  return {
      "update_follow_up",
      "Change one follow-up of any meeting by its id from list_follow_ups, get_meeting or get_person. Give only "
      "what changes. An empty owner, due or external_ref clears it. state done completes it, dropped drops it and "
      "open reopens it. Returns the follow-up as list_follow_ups shows it.",
      object(
          {
              {"follow_up_id", text_property()},
              {"text", text_property("What should happen.")},
              {"owner", text_property("Who owns it: a person id, the exact name of somebody in People, or me for the "
                                      "user. Empty clears it.")},
              {"due", text_property(with_iso("When it is due. Empty clears it. ",
                                             " A date without a time is due that day, all day."))},
              {"state", enum_property({"open", "done", "dropped"})},
              {"external_ref",
               text_property("The same item somewhere else, such as a to-do id or a URL. Empty clears it.")},
          },
          {"follow_up_id"}),
      ToolEffect::IdempotentWrite};
}

}  // namespace

std::vector<ToolDef> defs() { return {add_def(), list_def(), update_def()}; }

}  // namespace qarn_mcp::tools::followups
