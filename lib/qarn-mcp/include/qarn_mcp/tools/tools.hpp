// The tool layer: the catalogue of the agent tools, their one listing order,
// and dispatch of a call by name. The MCP server publishes `list` as its
// tools and runs every tools/call through `call`; the built-in agent loop
// does the same in-process.
//
// Tools live in areas (meetings, hand-offs, people, ...); each area names its
// tools, builds their definitions and runs their calls. An area is a module
// of its own that declares three things:
//
//   // include/qarn_mcp/tools/followups.hpp
//   namespace qarn_mcp::tools::followups {
//   inline constexpr std::array<std::string_view, 3> kNames = {
//       "add_follow_ups", "list_follow_ups", "update_follow_up"};
//   std::vector<ToolDef> defs();  // built afresh on every call, in kNames order
//   Result<> call(const store::McpStore& store, std::string_view agent,
//                 std::string_view name, const nlohmann::json& arguments);
//   }
//
// and joins the area table in tools.cpp with one line,
// `{followups::kNames, &followups::defs, &followups::call}`. Its `call`
// always receives an object; it matches the name against its own tools
// (any other gives `unknown(name)`), reads the arguments with `parse`
// (record.hpp), checks them with the operations of args.hpp, runs one store
// operation and answers with `to_json` (result.hpp).
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "qarn_mcp/store/error.hpp"
#include "qarn_support/result.hpp"

namespace qarn_mcp::store {
class McpStore;
}  // namespace qarn_mcp::store

namespace qarn_mcp::tools {

// Whether and how a tool changes the library; the server derives the tool's
// annotation hints from it.
enum class ToolEffect {
  ReadOnly = 0,
  Write = 1,
  // Repeating the same call changes nothing more.
  IdempotentWrite = 2,
};

struct ToolDef {
  std::string name;
  std::string description;
  nlohmann::json input_schema;
  ToolEffect effect = ToolEffect::ReadOnly;
};

class ToolError {
 public:
  enum class Kind {
    UnknownTool = 0,  // a JSON-RPC error to an MCP client
    BadArguments = 1,
    NotFound = 2,
    Invalid = 3,
    Failed = 4,
  };

  ToolError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  // The store's kinds keep their order after the tool layer's two, and the
  // store's message is kept as it is.
  ToolError(const store::StoreError& error);  // NOLINT(google-explicit-constructor)

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }

  friend bool operator==(const ToolError&, const ToolError&) = default;

 private:
  Kind kind_;
  std::string message_;
};

template <class T = nlohmann::json>
using Result = qarn_support::Result<T, ToolError>;

// The listing order of the tools.
inline constexpr std::array<std::string_view, 28> kToolOrder = {
    "list_meetings",   "search_meetings",  "get_meeting",   "list_handoffs",     "get_handoff",
    "write_summary",   "add_follow_ups",   "log_actions",   "propose_speaker_evidence",
    "list_people",     "get_person",       "update_person", "set_upcoming_meetings",
    "complete_handoff", "get_transcript",  "list_follow_ups", "update_follow_up",
    "update_meeting",  "list_collections", "recent_activity", "list_tasks",
    "create_task",     "update_task",      "complete_task", "set_task_state",
    "person_commitments", "settings_describe", "settings_set",
};

// One entry of the area table: the names of its tools, their definitions in
// the area's own order, and the handler of its calls.
struct Area {
  using Call = Result<> (*)(const store::McpStore& store, std::string_view agent, std::string_view name,
                            const nlohmann::json& arguments);
  std::span<const std::string_view> names;
  std::vector<ToolDef> (*defs)();
  Call call;
};

// Every area's definitions, in the listing order; a name the order does not
// hold comes after the others, in area order.
std::vector<ToolDef> list();
// The same over another area table, such as a test's.
std::vector<ToolDef> list(std::span<const Area> table);

// Runs one tool on the calling thread. Null arguments count as an empty
// object; any other value that is not an object is refused before the name
// is looked up. The name must match a tool exactly.
Result<> call(const store::McpStore& store, std::string_view agent, std::string_view name,
              const nlohmann::json& arguments);

// "There is no tool named {}. The tools are: {}." with every tool name in
// the listing order.
ToolError unknown(std::string_view name);

}  // namespace qarn_mcp::tools
