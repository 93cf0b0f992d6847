// The follow-up list query shared by list_follow_ups, the answer of
// update_follow_up and a person's commitments; and the small follow-up
// statement the filing of follow-ups uses.
#include <fmt/format.h>

#include "qarn_core/repo/follow_up_owner.hpp"
#include "qarn_core/text/unicode.hpp"
#include "qarn_mcp/store/followup_views.hpp"
#include "qarn_mcp/store/store.hpp"

namespace qarn_mcp::store {
namespace {

using followups::FollowUpRow;

// `{0}` is the imported owner name as the owner rule reads it, `{1}` its
// join.
constexpr std::string_view kFollowUpSelect =
    "SELECT f.id, f.text, f.state, f.owner_person_id, f.due_at, f.source_ms, f.meeting_id, m.title, m.started_at, "
    "f.external_ref, f.created_by, f.created_at, f.updated_at, f.due_all_day, {0} "
    "FROM follow_ups f LEFT JOIN meetings m ON m.id = f.meeting_id {1} WHERE 1 = 1";

qarn_core::Result<FollowUpRow> read_row(const qarn_core::Row& r) {
  auto id = QARN_TRY(r.strict_text(0));
  auto text = QARN_TRY(r.strict_text(1));
  auto state = QARN_TRY(r.strict_text(2));
  return FollowUpRow{
      .id = std::move(id),
      .text = std::move(text),
      .state = std::move(state),
      .owner_person_id = r.opt_text(3),
      .due_at = r.opt_int64(4),
      .source_ms = r.opt_int64(5),
      .meeting_id = r.opt_text(6),
      .meeting_title = qarn_core::shown_title(r.opt_text(7)),
      .meeting_started_at = r.opt_int64(8),
      .external_ref = r.opt_text(9),
      .created_by = r.opt_text(10),
      .created_at = r.opt_int64(11),
      .updated_at = r.opt_int64(12),
      .due_all_day = r.boolean(13),
      .owner_name = r.opt_text(14),
  };
}

qarn_core::Value bound(const followups::QueryValue& value) {
  return std::visit([](const auto& v) { return qarn_core::Value(v); }, value);
}

}  // namespace

Result<std::vector<followups::FollowUpListItem>> CoreStore::follow_ups_where(
    std::string_view clauses, const std::vector<followups::QueryValue>& values) const {
  const std::string sql = fmt::format(fmt::runtime(kFollowUpSelect), qarn_core::repo::follow_up_owner::kImportedName,
                                      qarn_core::repo::follow_up_owner::kImportedNameJoin) +
                          std::string(clauses);
  auto rows = QARN_TRY(db_->with_conn([&](qarn_core::Conn& conn) -> qarn_core::Result<std::vector<FollowUpRow>> {
    auto stmt = QARN_TRY(conn.prepare(sql));
    for (std::size_t i = 0; i < values.size(); ++i) QARN_CHECK(stmt.bind_at(static_cast<int>(i + 1), bound(values[i])));
    std::vector<FollowUpRow> read;
    while (QARN_TRY(stmt.step())) read.push_back(QARN_TRY(read_row(stmt.row())));
    return read;
  }));

  PeopleMap people;
  if (std::ranges::any_of(rows, [](const FollowUpRow& row) { return row.owner_person_id.has_value(); }))
    people = QARN_TRY(this->people());
  std::vector<followups::FollowUpListItem> items;
  items.reserve(rows.size());
  for (const auto& row : rows) items.push_back(followups::list_item(row, people));
  return items;
}

qarn_core::Result<void> CoreStore::mark_all_day(const std::string& follow_up_id) const {
  QARN_CHECK(db_->with_conn([&](qarn_core::Conn& conn) {
    return conn.execute("UPDATE follow_ups SET due_all_day = 1 WHERE id = ?1 AND due_at IS NOT NULL", {follow_up_id});
  }));
  return {};
}

}  // namespace qarn_mcp::store
