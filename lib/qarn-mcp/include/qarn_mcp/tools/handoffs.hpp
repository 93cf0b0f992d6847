// The hand-off tools: list_handoffs, get_handoff, log_actions and
// complete_handoff. Their argument records as `parse` reads them, their
// definitions, and the handler that checks each argument in the documented
// order and calls one store operation.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "qarn_mcp/tools/record.hpp"
#include "qarn_mcp/tools/tools.hpp"

namespace qarn_mcp::store {
class McpStore;
}  // namespace qarn_mcp::store

namespace qarn_mcp::tools::handoffs {

inline constexpr std::array<std::string_view, 4> kNames = {"list_handoffs", "get_handoff", "log_actions",
                                                           "complete_handoff"};

struct ListHandoffsArgs {
  std::optional<std::string> state;
  std::optional<std::string> agent;

  static constexpr std::string_view kName = "ListHandoffsArgs";
  static constexpr auto fields() {
    using A = ListHandoffsArgs;
    return std::tuple{optional("state", &A::state), optional("agent", &A::agent)};
  }
};

struct JobArgs {
  std::string job_id;
  std::optional<std::string> claim;

  static constexpr std::string_view kName = "JobArgs";
  static constexpr auto fields() {
    using A = JobArgs;
    return std::tuple{required("job_id", &A::job_id), optional("claim", &A::claim)};
  }
};

// One element of log_actions' list; also read from an array of its three
// fields.
struct ActionArg {
  std::string kind;
  std::string description;
  std::optional<std::string> ref;

  static constexpr std::string_view kName = "ActionArg";
  static constexpr bool kReadsFromArray = true;
  static constexpr auto fields() {
    using A = ActionArg;
    return std::tuple{required("kind", &A::kind), required("description", &A::description),
                      optional("ref", &A::ref)};
  }
};

struct ActionsArgs {
  std::string meeting_id;
  std::vector<ActionArg> actions;

  static constexpr std::string_view kName = "ActionsArgs";
  static constexpr auto fields() {
    using A = ActionsArgs;
    return std::tuple{required("meeting_id", &A::meeting_id), required("actions", &A::actions)};
  }
};

struct CompleteArgs {
  std::string job_id;
  std::string status;
  std::optional<std::string> note;
  std::optional<std::string> claim;

  static constexpr std::string_view kName = "CompleteArgs";
  static constexpr auto fields() {
    using A = CompleteArgs;
    return std::tuple{required("job_id", &A::job_id), required("status", &A::status), optional("note", &A::note),
                      optional("claim", &A::claim)};
  }
};

// The four definitions, in the order of `kNames`.
std::vector<ToolDef> defs();

Result<> call(const store::McpStore& store, std::string_view agent, std::string_view name,
              const nlohmann::json& arguments);

}  // namespace qarn_mcp::tools::handoffs
