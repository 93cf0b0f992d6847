// The upcoming meetings an agent supplies: each call hands over the agent's
// whole list, which replaces what it gave before. An event is known again by
// its start and its title (case and surrounding blanks aside), so the row
// keeps its id and the automatic recording the user chose for it.
#include <fmt/core.h>

#include <limits>
#include <unordered_map>

#include "qarn_core/db/json_text.hpp"
#include "qarn_core/repo/calendar.hpp"
#include "qarn_core/text/unicode.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_mcp/time.hpp"
#include "qarn_support/text.hpp"

namespace qarn_mcp::store {
namespace {

std::string external_id(const UpcomingInput& event) {
  return fmt::format("{}|{}", event.starts_at, qarn_core::unicode_lower(qarn_support::trim(event.title)));
}

UpcomingItem upcoming_item(const qarn_core::repo::UpcomingMeeting& row) {
  std::vector<std::string> attendees;
  if (row.attendees) attendees = qarn_core::parse_json_string_array(*row.attendees).value_or(std::vector<std::string>{});
  return UpcomingItem{
      .id = row.id,
      .title = row.title,
      .starts_at = time::iso(row.starts_at),
      .ends_at = time::iso_or_none(row.ends_at),
      .source_app = row.source_app,
      .attendees = std::move(attendees),
      .auto_record = row.auto_record,
  };
}

}  // namespace

Result<std::vector<UpcomingItem>> CoreStore::set_upcoming_meetings(std::string_view supplier,
                                                                   const std::vector<UpcomingInput>& events) const {
  const qarn_core::repo::CalendarRepo calendar(*db_);
  const std::string supplier_name(supplier);
  auto stored = QARN_TRY(calendar.list_between(std::numeric_limits<std::int64_t>::min(),
                                               std::numeric_limits<std::int64_t>::max()));
  std::unordered_map<std::string, bool> known_auto_record;
  for (const auto& row : stored)
    if (row.supplied_by == supplier_name) known_auto_record.emplace(row.external_id, row.auto_record);

  std::vector<qarn_core::repo::NewUpcomingMeeting> rows;
  rows.reserve(events.size());
  for (const auto& event : events) {
    auto key = external_id(event);
    bool auto_record = false;
    if (event.auto_record) {
      auto_record = *event.auto_record;
    } else if (auto known = known_auto_record.find(key); known != known_auto_record.end()) {
      auto_record = known->second;
    }
    std::optional<std::string> attendees;
    if (!event.attendees.empty()) attendees = qarn_core::to_json_string_array(event.attendees);
    rows.push_back({.external_id = std::move(key),
                    .title = event.title,
                    .starts_at = event.starts_at,
                    .ends_at = event.ends_at,
                    .source_app = event.source_app,
                    .attendees = std::move(attendees),
                    .auto_record = auto_record});
  }

  auto replaced = QARN_TRY(calendar.replace_for_supplier(supplier_name, rows));
  std::vector<UpcomingItem> out;
  out.reserve(replaced.size());
  for (const auto& row : replaced) out.push_back(upcoming_item(row));
  return out;
}

}  // namespace qarn_mcp::store
