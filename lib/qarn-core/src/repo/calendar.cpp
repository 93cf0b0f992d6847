#include "qarn_core/repo/calendar.hpp"

#include <unordered_set>

#include <fmt/core.h>

#include "qarn_core/library/ulid.hpp"
#include "qarn_core/text/text.hpp"
#include "qarn_core/time/clock.hpp"

namespace qarn_core::repo {

UpcomingMeeting UpcomingMeeting::from_row(const Row& row) {
  return UpcomingMeeting{
      .id = row.text(0),
      .external_id = row.text(1),
      .title = row.opt_text(2),
      .starts_at = row.int64(3),
      .ends_at = row.opt_int64(4),
      .source_app = row.opt_text(5),
      .attendees = row.opt_text(6),
      .auto_record = row.boolean(7),
      .supplied_by = row.text(8),
      .updated_at = row.opt_int64(9),
  };
}

Result<std::vector<UpcomingMeeting>> CalendarRepo::list_between(std::int64_t from, std::int64_t to) const {
  return db_.with_conn([&](Conn& conn) {
    return conn.query_all(
        fmt::format("SELECT {} FROM upcoming_meetings WHERE starts_at >= ?1 AND starts_at < ?2 ORDER BY starts_at, id",
                    kUpcomingMeetingColumns),
        {from, to}, UpcomingMeeting::from_row);
  });
}

Result<std::vector<UpcomingMeeting>> CalendarRepo::replace_for_supplier(
    const std::string& supplier, const std::vector<NewUpcomingMeeting>& events) const {
  if (trim(supplier).empty()) return fail(Error::invalid("a supplier name is required"));
  const std::int64_t now = now_ms();
  return db_.with_tx([&](Conn& conn) -> Result<std::vector<UpcomingMeeting>> {
    // An event the supplier gave before keeps its row and id; the candidate id
    // is used only for a new one.
    auto upsert = QARN_TRY(conn.prepare(
        "INSERT INTO upcoming_meetings (id, external_id, title, starts_at, ends_at, source_app, attendees, "
        "auto_record, supplied_by, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
        "ON CONFLICT(supplied_by, external_id) DO UPDATE SET title = excluded.title, starts_at = excluded.starts_at, "
        "ends_at = excluded.ends_at, source_app = excluded.source_app, attendees = excluded.attendees, "
        "auto_record = excluded.auto_record, updated_at = excluded.updated_at"));
    std::unordered_set<std::string> supplied;
    for (const auto& e : events) {
      QARN_CHECK(upsert.reset());
      QARN_CHECK(upsert.bind({new_id(), e.external_id, e.title, e.starts_at, e.ends_at, e.source_app, e.attendees,
                              e.auto_record, supplier, now}));
      while (QARN_TRY(upsert.step())) {
      }
      supplied.insert(e.external_id);
    }

    auto existing = QARN_TRY(conn.query_all("SELECT id, external_id FROM upcoming_meetings WHERE supplied_by = ?1",
                                            {supplier},
                                            [](const Row& row) { return std::pair(row.text(0), row.text(1)); }));
    for (const auto& [id, external_id] : existing) {
      if (!supplied.contains(external_id))
        QARN_CHECK(conn.execute("DELETE FROM upcoming_meetings WHERE id = ?1", {id}));
    }

    return conn.query_all(fmt::format("SELECT {} FROM upcoming_meetings WHERE supplied_by = ?1 ORDER BY starts_at, id",
                                      kUpcomingMeetingColumns),
                          {supplier}, UpcomingMeeting::from_row);
  });
}

}  // namespace qarn_core::repo
