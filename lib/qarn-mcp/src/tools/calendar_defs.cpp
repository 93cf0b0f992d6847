// What the agent reads about set_upcoming_meetings: its description and the
// input schema of the list and of one event.
#include "qarn_mcp/tools/args.hpp"
#include "qarn_mcp/tools/calendar.hpp"

namespace qarn_mcp::tools::calendar {
namespace {

using nlohmann::json;


json event_schema() {
  const json time = {{"type", "string"}, {"description", kTimeDescription}};
  return object({{"title", {{"type", "string"}, {"maxLength", 140}}},
                 {"starts_at", time},
                 {"ends_at", time},
                 {"source_app", {{"type", "string"}, {"description", "Where it is held, such as teams or zoom."}}},
                 {"attendees", {{"type", "array"}, {"items", {{"type", "string"}}}, {"maxItems", 100}}},
                 {"auto_record",
                  {{"type", "boolean"},
                   {"description", "Record it automatically. Left out, the user's own choice stays."}}}},
                {"title", "starts_at", "ends_at"});
}

}  // namespace

std::vector<ToolDef> defs() {
  return {{"set_upcoming_meetings",
           "Replace your own list of the user's upcoming meetings. Events you sent before and leave out are removed; "
           "other agents' events stay.",
           object({{"events", {{"type", "array"}, {"maxItems", 500}, {"items", event_schema()}}}}, {"events"}),
           ToolEffect::IdempotentWrite}};
}

}  // namespace qarn_mcp::tools::calendar
