// What claiming and finishing a hand-off job share: the refusals the agent
// reads and which claim a call works under.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "qarn_core/repo/agents.hpp"
#include "qarn_mcp/store/error.hpp"

namespace qarn_mcp::store::handoff_shared {

inline StoreError busy() { return StoreError::invalid("Another agent is already working on this hand-off."); }

inline StoreError job_not_found(std::string_view id) {
  return StoreError::not_found(fmt::format("No hand-off job has the id {}. Use list_handoffs to find it.", id));
}

// The claim the call brought, else the one the server was started with.
inline std::optional<qarn_core::repo::ClaimToken> chosen_claim(
    const std::optional<std::string>& given, const std::optional<qarn_core::repo::ClaimToken>& presented) {
  if (given)
    if (auto token = qarn_core::repo::ClaimToken::presented(*given)) return token;
  return presented;
}

}  // namespace qarn_mcp::store::handoff_shared
