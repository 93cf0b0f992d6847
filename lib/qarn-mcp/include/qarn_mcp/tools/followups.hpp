// The follow-up tools: add_follow_ups, list_follow_ups and update_follow_up.
// Their argument records as `parse` reads them, their definitions, and the
// handler that checks each argument in the documented order and calls one
// store operation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "qarn_mcp/store/followups.hpp"
#include "qarn_mcp/tools/record.hpp"
#include "qarn_mcp/tools/tools.hpp"

namespace qarn_mcp::store {
class McpStore;
}  // namespace qarn_mcp::store

namespace qarn_mcp::tools::followups {

inline constexpr std::array<std::string_view, 3> kNames = {"add_follow_ups", "list_follow_ups", "update_follow_up"};

// One item of add_follow_ups; also read from an array of its six fields.
struct FollowUpArg {
  std::optional<std::string> id;
  std::optional<std::string> text;
  std::optional<std::string> owner;
  std::optional<std::string> due;
  std::optional<std::int64_t> source_ms;
  std::optional<std::string> external_ref;

  static constexpr std::string_view kName = "FollowUpArg";
  static constexpr bool kReadsFromArray = true;
  static constexpr auto fields() {
    using A = FollowUpArg;
    return std::tuple{optional("id", &A::id),       optional("text", &A::text),
                      optional("owner", &A::owner), optional("due", &A::due),
                      optional("source_ms", &A::source_ms), optional("external_ref", &A::external_ref)};
  }
};

struct FollowUpsArgs {
  std::string meeting_id;
  std::vector<FollowUpArg> items;

  static constexpr std::string_view kName = "FollowUpsArgs";
  static constexpr auto fields() {
    using A = FollowUpsArgs;
    return std::tuple{required("meeting_id", &A::meeting_id), required("items", &A::items)};
  }
};

struct ListArgs {
  std::optional<std::string> state;
  std::optional<std::string> owner;
  std::optional<std::string> meeting_id;
  std::optional<std::string> collection;
  std::optional<std::string> since;
  std::optional<std::string> until;
  std::optional<std::string> due_before;
  std::optional<std::string> due_after;
  std::optional<bool> overdue;
  std::optional<std::int64_t> limit;

  static constexpr std::string_view kName = "ListArgs";
  static constexpr auto fields() {
    using A = ListArgs;
    return std::tuple{optional("state", &A::state),           optional("owner", &A::owner),
                      optional("meeting_id", &A::meeting_id), optional("collection", &A::collection),
                      optional("since", &A::since),           optional("until", &A::until),
                      optional("due_before", &A::due_before), optional("due_after", &A::due_after),
                      optional("overdue", &A::overdue),       optional("limit", &A::limit)};
  }
};

struct UpdateArgs {
  std::string follow_up_id;
  std::optional<std::string> text;
  std::optional<std::string> owner;
  std::optional<std::string> due;
  std::optional<std::string> state;
  std::optional<std::string> external_ref;

  static constexpr std::string_view kName = "UpdateArgs";
  static constexpr auto fields() {
    using A = UpdateArgs;
    return std::tuple{required("follow_up_id", &A::follow_up_id), optional("text", &A::text),
                      optional("owner", &A::owner),               optional("due", &A::due),
                      optional("state", &A::state),               optional("external_ref", &A::external_ref)};
  }
};

// The three definitions, in the order of `kNames`.
std::vector<ToolDef> defs();

Result<> call(const store::McpStore& store, std::string_view agent, std::string_view name,
              const nlohmann::json& arguments);

// A checked item: a new follow-up, or (with an id) a correction of one.
Result<store::followups::FollowUpItem> follow_up_item(const FollowUpArg& item);

}  // namespace qarn_mcp::tools::followups
