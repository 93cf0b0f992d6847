#include "qarn_core/repo/identity_changes.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "qarn_core/db/json_text.hpp"

namespace qarn_core::repo {

IdentityChange IdentityChange::from_row(const Row& row) {
  // A damaged list must not hide the change itself: it still reads, and is
  // still passed on, with no meetings.
  std::vector<std::string> meeting_ids;
  if (auto text = row.opt_text(4)) meeting_ids = parse_json_string_array(*text).value_or(std::vector<std::string>{});
  return IdentityChange{
      .id = row.text(0),
      .identity_or_person = row.opt_text(1),
      .from_label = row.opt_text(2),
      .to_person_id = row.opt_text(3),
      .meeting_ids = std::move(meeting_ids),
      .created_at = row.opt_int64(5),
  };
}

Result<std::vector<IdentityChange>> IdentityChangeRepo::for_meeting(const std::string& meeting_id) const {
  auto all = QARN_TRY(db_.with_conn([](Conn& conn) {
    return conn.query_all(
        fmt::format("SELECT {} FROM identity_changes ORDER BY created_at, id", kIdentityChangeColumns), {},
        IdentityChange::from_row);
  }));
  std::erase_if(all, [&](const IdentityChange& change) {
    return std::ranges::find(change.meeting_ids, meeting_id) == change.meeting_ids.end();
  });
  return all;
}

Result<std::optional<IdentityChange>> IdentityChangeRepo::get(const std::string& id) const {
  return db_.with_conn([&](Conn& conn) {
    return conn.query_opt(fmt::format("SELECT {} FROM identity_changes WHERE id = ?1", kIdentityChangeColumns),
                          {id}, IdentityChange::from_row);
  });
}

Result<std::vector<IdentityChange>> IdentityChangeRepo::unnotified() const {
  return db_.with_conn([](Conn& conn) {
    return conn.query_all(fmt::format("SELECT {} FROM identity_changes WHERE notified_at IS NULL "
                                      "ORDER BY created_at, id",
                                      kIdentityChangeColumns),
                          {}, IdentityChange::from_row);
  });
}

Result<bool> IdentityChangeRepo::mark_notified(const std::string& id, std::int64_t at_ms) const {
  return db_.with_conn([&](Conn& conn) -> Result<bool> {
    // The NULL test makes the stamp happen once even when two connections
    // pass the same change on at the same time.
    return QARN_TRY(conn.execute("UPDATE identity_changes SET notified_at = ?2 WHERE id = ?1 AND notified_at IS NULL",
                                 {id, at_ms})) > 0;
  });
}

}  // namespace qarn_core::repo
