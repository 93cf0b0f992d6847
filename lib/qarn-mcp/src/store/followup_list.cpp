// list_follow_ups: every follow-up (tasks included) that matches the agent's
// filters, open ones first.
#include <nlohmann/json.hpp>

#include <fmt/core.h>

#include "qarn_core/time/clock.hpp"
#include "qarn_core/time/local_dates.hpp"
#include "qarn_mcp/store/routines.hpp"
#include "qarn_mcp/store/store.hpp"

namespace qarn_mcp::store {
namespace {

// A follow-up that stands for a day (all-day, or due exactly at the start of
// today) is late once its day is over; any other once its time has passed.
constexpr std::string_view kOverdueTest =
    "CASE WHEN f.due_all_day OR f.due_at = ? THEN f.due_at < ? ELSE f.due_at < ? END";

constexpr std::string_view kOrder =
    " ORDER BY f.state <> 'open', CASE WHEN f.state = 'open' THEN f.due_at IS NULL END, "
    "CASE WHEN f.state = 'open' THEN f.due_at END, "
    "CASE WHEN f.state <> 'open' THEN COALESCE(f.updated_at, f.created_at) END DESC, f.created_at, f.id";

}  // namespace

Result<std::vector<followups::FollowUpListItem>> CoreStore::list_follow_ups(
    const followups::FollowUpQuery& query) const {
  const std::int64_t now = clock_->now_ms();
  std::string clauses;
  std::vector<followups::QueryValue> values;
  auto add = [&](std::string_view clause, followups::QueryValue value) {
    clauses += clause;
    values.push_back(std::move(value));
  };

  if (query.state) add(" AND f.state = ?", std::string(query.state->text()));
  if (query.owner) add(" AND f.owner_person_id = ?", QARN_TRY(filter_person(*query.owner)));
  if (query.meeting_id) {
    std::string meeting = normalize_id(*query.meeting_id);
    QARN_CHECK(this->meeting(meeting));
    add(" AND f.meeting_id = ?", std::move(meeting));
  }
  if (query.collection) {
    auto ids = QARN_TRY(collection_and_below(*query.collection));
    std::string array;
    try {
      array = nlohmann::json(ids).dump();
    } catch (const nlohmann::json::exception& error) {
      return std::unexpected(StoreError::failed(fmt::format("The follow-ups could not be narrowed: {}.", error.what())));
    }
    add(" AND m.collection_id IN (SELECT value FROM json_each(?))", std::move(array));
  }
  if (query.since) add(" AND m.started_at >= ?", *query.since);
  if (query.until) add(" AND m.started_at < ?", *query.until);
  if (query.due_before) add(" AND f.due_at < ?", *query.due_before);
  if (query.due_after) add(" AND f.due_at >= ?", *query.due_after);
  if (query.overdue) {
    namespace local = qarn_core::repo::tasks;
    const std::int64_t day_start = local::local_at(local::local_date(now), 0);
    clauses += *query.overdue ? fmt::format(" AND f.state = 'open' AND {}", kOverdueTest)
                              : fmt::format(" AND NOT (f.state = 'open' AND COALESCE({}, 0))", kOverdueTest);
    values.insert(values.end(), {day_start, day_start, now});
  }
  clauses += kOrder;
  add(" LIMIT ?", std::int64_t{query.limit});
  return follow_ups_where(clauses, values);
}

}  // namespace qarn_mcp::store
