// What the agent reads about the people tools: each description and the
// input schema with every argument's own description.
#include "qarn_mcp/tools/args.hpp"
#include "qarn_mcp/tools/people.hpp"

namespace qarn_mcp::tools::people {
namespace {

using nlohmann::json;

const json kString = {{"type", "string"}};
const json kShortText = {{"type", "string"}, {"maxLength", 140}};

ToolDef evidence_def() {
  return {"propose_speaker_evidence",
          "Record a quote that suggests who a speaker is, for example when someone is addressed by name. When the "
          "name is exactly one person in People, it becomes the suggestion on the open question about that speaker. "
          "This never names the speaker; the user confirms names in the app.",
          object({{"meeting_id", kString},
                  {"speaker_key", {{"type", "string"}, {"description", "The speaker key from get_meeting."}}},
                  {"person_name", kShortText},
                  {"quote", kString},
                  {"source_ms",
                   {{"type", "integer"},
                    {"minimum", 0},
                    {"description", "Where it was said, ms into the meeting."}}}},
                 {"meeting_id", "speaker_key", "person_name", "quote", "source_ms"}),
          ToolEffect::Write};
}

ToolDef list_def() {
  return {"list_people",
          "List the people the app knows, most recently heard first, with how many meetings they were in and how "
          "long they talked.",
          object({{"query", {{"type", "string"}, {"description", "Only people whose name contains this."}}}}, {}),
          ToolEffect::ReadOnly};
}

ToolDef get_def() {
  return {"get_person",
          "Read one person: role, organisation, meetings together, talk time, the facts recorded about them (each "
          "with the meeting it came from and when it was recorded) and their commitments: the follow-ups they own, "
          "open ones first, then the latest change first, at most 100, each with its meeting's title and start. Each "
          "meeting has person_match: confirmed, auto (a voice match nobody confirmed: likely, not certain) or "
          "suggested (no speaker there is named as them, so do not count it as a meeting they were in).",
          object({{"person_id", kString}}, {"person_id"}), ToolEffect::ReadOnly};
}

ToolDef update_def() {
  const json fact = object(
      {{"text", kString},
       {"meeting_id", kString},
       {"source_ms", {{"type", "integer"}, {"minimum", 0}}},
       {"state",
        {{"type", "string"},
         {"enum", {"confirmed", "high"}},
         {"description", "confirmed when the user confirmed it, high when it was stated plainly."}}}},
      {"text", "meeting_id", "source_ms", "state"});
  return {"update_person",
          "Set a person's role or organisation, add facts that were stated in a meeting, and retract facts that "
          "turned out wrong. An empty role or org clears it.",
          object({{"person_id", kString},
                  {"role", kShortText},
                  {"org", kShortText},
                  {"add_facts", {{"type", "array"}, {"maxItems", 100}, {"items", fact}}},
                  {"retract_fact_ids", {{"type", "array"}, {"items", kString}, {"maxItems", 100}}}},
                 {"person_id"}),
          ToolEffect::Write};
}

}  // namespace

std::vector<ToolDef> defs() { return {evidence_def(), list_def(), get_def(), update_def()}; }

}  // namespace qarn_mcp::tools::people
