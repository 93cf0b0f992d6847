// Small routines every store operation shares: reading an id as agents write
// it, listing names in a sentence, and the receipt row that records an
// agent's change among the meeting's agent actions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qarn_core/db/db.hpp"
#include "qarn_mcp/store/error.hpp"

namespace qarn_mcp::store {

// Trimmed; a ULID in either case comes back upper-cased, as the library
// stores ids. Anything else comes back trimmed and unchanged, so a name or a
// damaged id fails later as not found rather than here.
std::string normalize_id(std::string_view text);

// The answers for an id that names nothing, pointing the agent at the tools
// that find the right one.
StoreError meeting_not_found(std::string_view id);
StoreError person_not_found(std::string_view id);

// "a", "a and b", "a, b and c"; nothing gives the empty text.
std::string and_list(std::span<const std::string> items);

struct ReceiptInput {
  std::string description;
  std::string reference;
  // The agent, stored as `created_by`.
  std::string author;
  std::optional<std::string> meeting_id;
  std::int64_t time_ms = 0;
  // Given when another row names the receipt before it is written; a new
  // ULID otherwise.
  std::optional<std::string> id;
};

// Writes one receipt (kind "other", no run) inside the caller's open
// transaction, so it stands or falls with the change it records.
qarn_core::Result<void> record_receipt(qarn_core::Conn& conn, const ReceiptInput& receipt);

}  // namespace qarn_mcp::store
