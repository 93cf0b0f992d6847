#include "qarn_core/repo/followups.hpp"

#include <fmt/format.h>

#include "qarn_core/library/ulid.hpp"
#include "qarn_core/repo/follow_up_owner.hpp"
#include "qarn_core/text/text.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_core/time/local_dates.hpp"
#include "qarn_core/text/unicode.hpp"

namespace qarn_core::repo {
namespace {

// The owner name an import recorded is read beside the row, by the owner
// rule, as the task repository reads it.
constexpr std::string_view kFollowUpColumns =
    "f.id, f.meeting_id, f.text, f.owner_person_id, f.due_at, f.source_ms, f.state, f.external_ref, f.created_by, "
    "f.created_at, f.updated_at";

constexpr std::string_view kNeedsText = "a follow-up needs text";

FollowUp read_follow_up(const Row& r) {
  return FollowUp{
      .id = r.text(0),
      .meeting_id = r.opt_text(1),
      .text = r.text(2),
      .owner_person_id = r.opt_text(3),
      .due_at = r.opt_int64(4),
      .source_ms = r.opt_int64(5),
      .state = FollowUpState::from_text(r.text(6)),
      .external_ref = r.opt_text(7),
      .created_by = r.opt_text(8),
      .created_at = r.opt_int64(9),
      .updated_at = r.opt_int64(10),
      .owner_name = r.opt_text(11),
  };
}

std::string select_where(std::string_view tail) {
  return fmt::format("SELECT {}, {} FROM follow_ups f {} {}", kFollowUpColumns, follow_up_owner::kImportedName,
                     follow_up_owner::kImportedNameJoin, tail);
}

Error follow_up_not_found(const std::string& id) { return Error::not_found(fmt::format("follow-up {}", id)); }

// The text as stored: as given, but on one line and without control
// characters.
Result<std::string> stored_text(std::string_view text) {
  std::string line = clean_line(text);
  if (trim(line).empty()) return fail(Error::invalid(std::string(kNeedsText)));
  return line;
}

}  // namespace

Result<std::vector<FollowUp>> FollowUpRepo::for_meeting(const std::string& meeting_id) const {
  auto sql = select_where("WHERE f.meeting_id = ?1 ORDER BY COALESCE(f.source_ms, 0), f.created_at, f.id");
  return db_.with_conn([&](Conn& conn) { return conn.query_all(sql, {meeting_id}, read_follow_up); });
}

Result<std::optional<FollowUp>> FollowUpRepo::get(const std::string& id) const {
  auto sql = select_where("WHERE f.id = ?1");
  return db_.with_conn([&](Conn& conn) { return conn.query_opt(sql, {id}, read_follow_up); });
}

Result<FollowUp> FollowUpRepo::create(const NewFollowUp& item) const {
  const std::string text = QARN_TRY(stored_text(item.text));
  std::string id = new_id();
  std::int64_t now = now_ms();
  QARN_CHECK(db_.with_conn([&](Conn& conn) {
    return conn.execute(
        "INSERT INTO follow_ups (id, meeting_id, text, owner_person_id, due_at, source_ms, state, "
        "external_ref, created_by, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'open', ?7, ?8, ?9, ?9)",
        {id, item.meeting_id, text, item.owner_person_id, item.due_at, item.source_ms, item.external_ref,
         item.created_by, now});
  }));
  auto stored = QARN_TRY(get(id));
  if (!stored) return fail(follow_up_not_found(id));
  return std::move(*stored);
}

Result<void> FollowUpRepo::update(const std::string& id, const std::string& given_text,
                                  const std::optional<std::string>& owner_person_id,
                                  std::optional<std::int64_t> due_at, bool owner_chosen) const {
  const std::string text = QARN_TRY(stored_text(given_text));
  std::int64_t now = now_ms();
  std::optional<unsigned> repeat_day;
  if (due_at) repeat_day = tasks::due_day(*due_at);
  return db_.with_tx([&](Conn& conn) -> Result<void> {
    // The CASEs compare the stored instant with the new one NULL-safely, so
    // a caller passing the stored due date back keeps an all-day task
    // all-day.
    auto changed = QARN_TRY(conn.execute(
        "UPDATE follow_ups SET text = ?2, owner_person_id = ?3, due_at = ?4, updated_at = ?5, "
        "due_all_day = CASE WHEN due_at IS ?4 THEN due_all_day ELSE 0 END, "
        "repeat_day = CASE WHEN due_at IS ?4 THEN repeat_day ELSE ?6 END WHERE id = ?1",
        {id, text, owner_person_id, due_at, now, repeat_day}));
    if (changed == 0) return fail(follow_up_not_found(id));
    if (owner_chosen) QARN_CHECK(follow_up_owner::chosen_by_hand(conn, id));
    return {};
  });
}

Result<std::vector<FollowUp>> FollowUpRepo::list_open() const {
  auto sql = select_where("WHERE f.state = 'open' ORDER BY f.due_at IS NULL, f.due_at, f.created_at, f.id");
  return db_.with_conn([&](Conn& conn) { return conn.query_all(sql, {}, read_follow_up); });
}

}  // namespace qarn_core::repo
