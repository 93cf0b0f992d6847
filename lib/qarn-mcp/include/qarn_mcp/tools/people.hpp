// The people tools: reading the people of the library and recording what an
// agent learned about them (who a speaker may be, a person's role and
// organisation, facts stated in meetings). Their argument records are in
// people_args.hpp.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "qarn_mcp/tools/tools.hpp"

namespace qarn_mcp::store {
class McpStore;
}  // namespace qarn_mcp::store

namespace qarn_mcp::tools::people {

inline constexpr std::array<std::string_view, 4> kNames = {"propose_speaker_evidence", "list_people", "get_person",
                                                           "update_person"};

// The four definitions, in the order of `kNames`.
std::vector<ToolDef> defs();

Result<> call(const store::McpStore& store, std::string_view agent, std::string_view name,
              const nlohmann::json& arguments);

}  // namespace qarn_mcp::tools::people
