// What the agent reads about the settings tools: each description and the
// input schema with every argument's own description.
#include "qarn_mcp/tools/args.hpp"
#include "qarn_mcp/tools/settings.hpp"

namespace qarn_mcp::tools::settings {

std::vector<ToolDef> defs() {
  using nlohmann::json;
  return {
      {"settings_describe",
       "List the Orvek settings you may see and change, with each one's current value, the values it takes and its "
       "class: free (applied without asking) or ask_first (the person approves it in Orvek). Also says whether "
       "Restricted mode is on and lists your recent requests.",
       object(json::object(), {}), ToolEffect::ReadOnly},
      {"settings_set",
       "Ask Orvek to change one setting that settings_describe lists. A free setting is applied by Orvek; an "
       "ask_first setting waits for the person to approve it in Orvek under Needs you, and is refused while "
       "Restricted mode is on. Returns the request, its state and a receipt.",
       object(
           {
               {"key",
                {{"type", "string"},
                 {"description", "The setting's key from settings_describe, such as appearance.theme."}}},
               {"value",
                {{"type", {"string", "boolean", "array", "object", "null"}},
                 {"description", "The new value, of the type settings_describe gives."}}},
               {"target",
                {{"type", "string"},
                 {"description", "The assistant or collection the setting is about, for the keys that need one."}}},
           },
           {"key", "value"}),
       ToolEffect::Write},
  };
}

}  // namespace qarn_mcp::tools::settings
