#include "qarn_core/repo/marks.hpp"

#include <fmt/core.h>

#include "qarn_core/library/ulid.hpp"
#include "qarn_core/repo/column.hpp"
#include "qarn_core/text/text.hpp"
#include "qarn_core/time/clock.hpp"

namespace qarn_core::repo {
namespace {

constexpr qarn_support::EnumTable<MarkKind, 2> kKinds{"MarkKind", {{MarkKind::Mark, "mark"}, {MarkKind::Note, "note"}}};

}  // namespace

std::string_view to_text(MarkKind kind) { return kKinds.text(kind); }

Result<MarkKind> mark_kind_from_text(std::string_view text) { return kKinds.parse(text); }

Result<Mark> Mark::from_row(const Row& row) {
  // Fallible columns are read before the record is built: returning from
  // inside a braced initializer leaks the members already made (g++ 12).
  auto kind = QARN_TRY(enum_column(row, 3, mark_kind_from_text));
  return Mark{
      .id = row.text(0),
      .meeting_id = row.text(1),
      .at_ms = row.int64(2),
      .kind = kind,
      .text = row.opt_text(4),
      .created_at = row.int64(5),
  };
}

Result<Mark> MarkRepo::add(const std::string& meeting_id, std::int64_t at_ms,
                           const std::optional<std::string>& text) const {
  std::optional<std::string> kept;
  if (text) {
    auto trimmed = trim(*text);
    if (!trimmed.empty()) kept = std::string(first_chars(trimmed, kMaxNoteChars));
  }
  Mark mark{
      .id = new_id(),
      .meeting_id = meeting_id,
      .at_ms = std::max<std::int64_t>(at_ms, 0),
      .kind = kept ? MarkKind::Note : MarkKind::Mark,
      .text = std::move(kept),
      .created_at = now_ms(),
  };
  QARN_CHECK(db_.with_conn([&](Conn& conn) -> Result<void> {
    auto exists = QARN_TRY(conn.query_int64("SELECT EXISTS(SELECT 1 FROM meetings WHERE id = ?1)", {meeting_id}));
    if (exists == 0) return fail(Error::not_found(fmt::format("meeting {}", meeting_id)));
    QARN_CHECK(conn.execute(fmt::format("INSERT INTO meeting_marks ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6)", kMarkColumns),
                            {mark.id, mark.meeting_id, mark.at_ms, to_text(mark.kind), mark.text, mark.created_at}));
    return {};
  }));
  return mark;
}

Result<std::vector<Mark>> MarkRepo::list(const std::string& meeting_id) const {
  return db_.with_conn([&](Conn& conn) {
    return conn.query_all(
        fmt::format("SELECT {} FROM meeting_marks WHERE meeting_id = ?1 ORDER BY at_ms, created_at, id", kMarkColumns),
        {meeting_id}, Mark::from_row);
  });
}

Result<bool> MarkRepo::remove(const std::string& mark_id) const {
  auto deleted = QARN_TRY(
      db_.with_conn([&](Conn& conn) { return conn.execute("DELETE FROM meeting_marks WHERE id = ?1", {mark_id}); }));
  return deleted > 0;
}

}  // namespace qarn_core::repo
