// Hand-off jobs as agents see them, and what an agent hands in when it
// records its actions. The hand-off tools list jobs as `HandoffItem`s and
// read, claim and finish one as a `HandoffView`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "qarn_core/repo/agent_runs.hpp"
#include "qarn_mcp/store/views.hpp"

namespace qarn_mcp::store {

// What a claim asks of the job lease, in whole seconds, and how long it holds
// the job in the library: 35 minutes either way.
inline constexpr std::int64_t kHandoffLeaseSeconds = 2100;
inline constexpr std::int64_t kHandoffClaimMs = kHandoffLeaseSeconds * 1000;

// The engine of a run that an agent started itself through the store.
inline constexpr std::string_view kPullEngine = "pull";

// One job of the list. Every member is written; absent ones as null.
struct HandoffItem {
  std::string id;
  std::optional<std::string> meeting_id;
  std::optional<std::string> meeting_title;
  std::string kind;
  std::optional<std::string> agent_name;
  std::string executor;
  std::string state;
  std::optional<std::string> ready_at;
  std::optional<std::string> created_at;
  std::optional<std::string> completed_by;
  // Only while the job is claimed.
  std::optional<std::string> claimed_by;
  std::optional<std::string> claimed_until;
};

// One job in full.
struct HandoffView {
  HandoffItem item;
  // The job's payload read as JSON; a text that is no JSON as a string.
  nlohmann::json payload;
  // Correction jobs only; left out for every other kind.
  std::optional<std::vector<IdentityChangeView>> identity_changes;
  // Left out unless this call claimed or renewed the job.
  std::optional<std::string> claim;
};

// One action an agent did for a meeting in its own world.
struct ActionInput {
  qarn_core::repo::ActionKind kind;
  std::string description;
  std::optional<std::string> ref;
};

nlohmann::json serialize(const HandoffItem& record);
nlohmann::json serialize(const HandoffView& record);

}  // namespace qarn_mcp::store
