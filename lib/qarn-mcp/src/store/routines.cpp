#include "qarn_mcp/store/routines.hpp"

#include <fmt/core.h>
#include <fmt/ranges.h>

#include "qarn_core/library/ulid.hpp"
#include "qarn_core/repo/agent_runs.hpp"
#include "qarn_support/text.hpp"

namespace qarn_mcp::store {

std::string normalize_id(std::string_view text) {
  const std::string_view trimmed = qarn_support::trim(text);
  if (qarn_core::is_ulid(trimmed)) return qarn_support::ascii_upper(trimmed);
  return std::string(trimmed);
}

StoreError meeting_not_found(std::string_view id) {
  return StoreError::not_found(
      fmt::format("No meeting has the id {}. Use list_meetings or search_meetings to find it.", id));
}

StoreError person_not_found(std::string_view id) {
  return StoreError::not_found(fmt::format("No person has the id {}. Use list_people to find the right id.", id));
}

std::string and_list(std::span<const std::string> items) {
  if (items.empty()) return {};
  if (items.size() == 1) return items.front();
  return fmt::format("{} and {}", fmt::join(items.first(items.size() - 1), ", "), items.back());
}

qarn_core::Result<void> record_receipt(qarn_core::Conn& conn, const ReceiptInput& receipt) {
  const std::string_view kind = qarn_core::repo::ActionKind(qarn_core::repo::ActionKind::other).text();
  QARN_CHECK(conn.execute(
      "INSERT INTO agent_actions (id, meeting_id, run_id, kind, description, ref, created_at, created_by) "
      "VALUES (?1, ?2, NULL, ?3, ?4, ?5, ?6, ?7)",
      {receipt.id.value_or(qarn_core::new_id()), receipt.meeting_id, kind, receipt.description, receipt.reference,
       receipt.time_ms, receipt.author}));
  return {};
}

}  // namespace qarn_mcp::store
