#include "qarn_core/repo/meetings.hpp"

#include <fmt/core.h>

#include "qarn_core/db/json_text.hpp"
#include "qarn_core/library/ulid.hpp"
#include "qarn_core/repo/column.hpp"
#include "qarn_core/text/text.hpp"
#include "qarn_core/text/unicode.hpp"
#include "qarn_core/time/clock.hpp"

namespace qarn_core::repo {
namespace {

constexpr qarn_support::EnumTable<Status, 4> kStatuses{
    "Status",
    {{Status::recording, "recording"},
     {Status::processing, "processing"},
     {Status::ready, "ready"},
     {Status::failed, "failed"}}};

constexpr qarn_support::EnumTable<Source, 10> kSources{
    "Source",
    {{Source::teams, "teams"},
     {Source::zoom, "zoom"},
     {Source::meet, "meet"},
     {Source::browser, "browser"},
     {Source::phone, "phone"},
     {Source::in_person, "in_person"},
     {Source::import, "import"},
     {Source::imported_recording, "imported:recording"},
     {Source::always_on, "always_on"},
     {Source::unknown, "unknown"}}};

Error meeting_not_found(std::string_view id) { return Error::not_found(fmt::format("meeting {}", id)); }

Result<void> require_changed(std::int64_t changed, std::string_view id) {
  if (changed == 0) return fail(meeting_not_found(id));
  return {};
}

Result<void> require_collection(Conn& conn, const std::optional<std::string>& collection_id) {
  if (!collection_id) return {};
  auto exists = QARN_TRY(conn.query_int64("SELECT EXISTS(SELECT 1 FROM collections WHERE id = ?1)", {*collection_id}));
  if (exists == 0) return fail(Error::invalid(fmt::format("no collection {}", *collection_id)));
  return {};
}

// Both enumerations are read from stored text only: a number, a blob or NULL
// in the column fails the read of the row.
Result<Status> status_from_column(const Row& row, int col) {
  auto text = QARN_TRY(stored_text_column(row, col));
  auto status = parse_status(text);
  if (!status) return fail(column_conversion_error(col, status.error().text()));
  return status;
}

// Never refuses a text: a source this build does not know reads as unknown.
Result<Source> source_from_column(const Row& row, int col) {
  auto text = QARN_TRY(stored_text_column(row, col));
  return kSources.parse_or(text, Source::unknown);
}

// A title stored before titles were cleaned, or by another device, reads
// clean (`shown_title`), so every reader shows it and a rename of what is
// shown succeeds.
Result<MeetingSummary> summary_from_row(const Row& row) {
  // Fallible columns are read before the record is built: returning from
  // inside a braced initializer leaks the members already made (g++ 12).
  auto source = QARN_TRY(source_from_column(row, 5));
  auto status = QARN_TRY(status_from_column(row, 7));
  return MeetingSummary{
      .id = row.text(0),
      .title = shown_title(row.opt_text(1)),
      .started_at = row.int64(2),
      .ended_at = row.opt_int64(3),
      .duration_ms = row.opt_int64(4),
      .source = std::move(source),
      .collection_id = row.opt_text(6),
      .status = std::move(status),
      .error = row.opt_text(8),
  };
}

}  // namespace

std::string_view to_text(Status status) { return kStatuses.text(status); }
std::string_view to_text(Source source) { return kSources.text(source); }

Result<Status> parse_status(std::string_view text) { return kStatuses.parse(text); }

Result<Source> parse_source(std::string_view text) { return kSources.parse(text); }

Result<Meeting> meeting_from_row(const Row& row) {
  // Fallible columns are read before the record is built: returning from
  // inside a braced initializer leaks the members already made (g++ 12).
  auto source = QARN_TRY(source_from_column(row, 5));
  auto status = QARN_TRY(status_from_column(row, 8));
  return Meeting{
      .id = row.text(0),
      .title = shown_title(row.opt_text(1)),
      .started_at = row.int64(2),
      .ended_at = row.opt_int64(3),
      .duration_ms = row.opt_int64(4),
      .source = std::move(source),
      .origin_device = row.text(6),
      .collection_id = row.opt_text(7),
      .status = std::move(status),
      .engine = row.opt_text(9),
      .error = row.opt_text(10),
      .created_at = row.opt_int64(11),
      .updated_at = row.opt_int64(12),
  };
}

Result<Meeting> MeetingRepo::create(const NewMeeting& input) const {
  Meeting meeting{
      .id = new_id(),
      .title = input.title ? shown_title(std::string(trim(*input.title))) : std::nullopt,
      .started_at = input.started_at,
      .source = input.source,
      .origin_device = input.origin_device,
      .collection_id = input.collection_id,
      .status = Status::recording,
      .created_at = now_ms(),
      .updated_at = now_ms(),
  };
  QARN_CHECK(db_.with_conn([&](Conn& conn) {
    return conn.execute(fmt::format("INSERT INTO meetings ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
                                    "?12, ?13)",
                                    kMeetingColumns),
                        {meeting.id, meeting.title, meeting.started_at, meeting.ended_at, meeting.duration_ms,
                         to_text(meeting.source), meeting.origin_device, meeting.collection_id,
                         to_text(meeting.status), meeting.engine, meeting.error, meeting.created_at,
                         meeting.updated_at});
  }));
  return meeting;
}

Result<std::optional<Meeting>> MeetingRepo::get(std::string_view id) const {
  return db_.with_conn([&](Conn& conn) { return get_in(conn, id); });
}

Result<std::optional<Meeting>> MeetingRepo::get_in(Conn& conn, std::string_view id) {
  return conn.query_opt(fmt::format("SELECT {} FROM meetings WHERE id = ?1", kMeetingColumns), {id},
                        meeting_from_row);
}

Result<std::map<std::string, Meeting>> MeetingRepo::get_many(const std::vector<std::string>& ids) const {
  std::map<std::string, Meeting> meetings;
  if (ids.empty()) return meetings;
  QARN_CHECK(db_.with_conn([&](Conn& conn) {
    return conn.each(
        fmt::format("SELECT {} FROM meetings WHERE id IN (SELECT value FROM json_each(?1))", kMeetingColumns),
        {to_json_string_array(ids)}, [&](const Row& row) -> Result<void> {
          auto meeting = QARN_TRY(meeting_from_row(row));
          std::string id = meeting.id;
          meetings.emplace(std::move(id), std::move(meeting));
          return {};
        });
  }));
  return meetings;
}

Result<std::vector<MeetingSummary>> MeetingRepo::list(const MeetingQuery& query) const {
  // SQLite reads a negative LIMIT as no limit.
  std::int64_t limit = query.limit ? std::int64_t{*query.limit} : -1;
  return db_.with_conn([&](Conn& conn) {
    return conn.query_all(
        "SELECT id, title, started_at, ended_at, duration_ms, source, collection_id, status, error FROM meetings "
        "WHERE (?1 IS NULL OR started_at >= ?1) AND (?2 IS NULL OR started_at < ?2) "
        "AND (?3 IS NULL OR collection_id = ?3) ORDER BY started_at DESC, id DESC LIMIT ?4",
        {query.since, query.until, query.collection_id, limit}, summary_from_row);
  });
}

Result<std::vector<Meeting>> MeetingRepo::list_by_status(const std::vector<Status>& statuses) const {
  if (statuses.empty()) return std::vector<Meeting>{};
  std::string placeholders;
  for (std::size_t i = 0; i < statuses.size(); ++i) placeholders += i == 0 ? "?" : ", ?";
  auto sql =
      fmt::format("SELECT {} FROM meetings WHERE status IN ({}) ORDER BY started_at, id", kMeetingColumns, placeholders);
  return db_.with_conn([&](Conn& conn) -> Result<std::vector<Meeting>> {
    auto stmt = QARN_TRY(conn.prepare(sql));
    for (std::size_t i = 0; i < statuses.size(); ++i)
      QARN_CHECK(stmt.bind_at(static_cast<int>(i + 1), to_text(statuses[i])));
    std::vector<Meeting> out;
    while (QARN_TRY(stmt.step())) out.push_back(QARN_TRY(meeting_from_row(stmt.row())));
    return out;
  });
}

Result<void> MeetingRepo::set_engine(std::string_view id, const std::optional<std::string>& engine) const {
  return db_.with_conn([&](Conn& conn) -> Result<void> {
    auto changed = QARN_TRY(
        conn.execute("UPDATE meetings SET engine = ?2, updated_at = ?3 WHERE id = ?1", {id, engine, now_ms()}));
    return require_changed(changed, id);
  });
}

Result<void> MeetingRepo::set_status(std::string_view id, Status status,
                                     const std::optional<std::string>& error) const {
  return db_.with_conn([&](Conn& conn) -> Result<void> {
    auto changed = QARN_TRY(conn.execute("UPDATE meetings SET status = ?2, error = ?3, updated_at = ?4 WHERE id = ?1",
                                         {id, to_text(status), error, now_ms()}));
    return require_changed(changed, id);
  });
}

Result<void> MeetingRepo::set_finished(std::string_view id, std::int64_t finished_at) const {
  return db_.with_tx([&](Conn& conn) -> Result<void> {
    auto changed =
        QARN_TRY(conn.execute("UPDATE meetings SET status = ?2, error = NULL, updated_at = ?3 WHERE id = ?1",
                              {id, to_text(Status::ready), finished_at}));
    QARN_CHECK(require_changed(changed, id));
    // A re-run of the pipeline moves the existing due row instead of adding one.
    QARN_CHECK(conn.execute(
        "INSERT INTO handoff_due (meeting_id, finished_at) VALUES (?1, ?2) "
        "ON CONFLICT (meeting_id) DO UPDATE SET finished_at = excluded.finished_at",
        {id, finished_at}));
    return {};
  });
}

Result<void> MeetingRepo::set_collection(std::string_view id, const std::optional<std::string>& collection_id) const {
  return db_.with_conn([&](Conn& conn) -> Result<void> {
    // The collection is checked first so that a missing collection is what the
    // caller hears about, even for a missing meeting.
    QARN_CHECK(require_collection(conn, collection_id));
    auto changed = QARN_TRY(conn.execute("UPDATE meetings SET collection_id = ?2, updated_at = ?3 WHERE id = ?1",
                                         {id, collection_id, now_ms()}));
    return require_changed(changed, id);
  });
}

Result<void> MeetingRepo::set_ended(std::string_view id, std::int64_t ended_at, std::int64_t duration_ms) const {
  return db_.with_conn([&](Conn& conn) -> Result<void> {
    auto changed =
        QARN_TRY(conn.execute("UPDATE meetings SET ended_at = ?2, duration_ms = ?3, updated_at = ?4 WHERE id = ?1",
                              {id, ended_at, duration_ms, now_ms()}));
    return require_changed(changed, id);
  });
}

Result<void> MeetingRepo::set_title(std::string_view id, const std::optional<std::string>& title) const {
  std::optional<std::string> cleaned;
  if (title) cleaned = shown_title(std::string(trim(*title)));
  return db_.with_conn([&](Conn& conn) -> Result<void> {
    auto changed = QARN_TRY(
        conn.execute("UPDATE meetings SET title = ?2, updated_at = ?3 WHERE id = ?1", {id, cleaned, now_ms()}));
    return require_changed(changed, id);
  });
}

Result<std::optional<SummaryFields>> MeetingRepo::summary_fields(std::string_view id) const {
  return db_.with_conn([&](Conn& conn) {
    return conn.query_opt(
        "SELECT summary_md, format_label, summary_agent, topics FROM meetings WHERE id = ?1", {id},
        [](const Row& row) -> Result<SummaryFields> {
          SummaryFields fields{
              .summary_md = row.opt_text(0),
              .format_label = row.opt_text(1),
              .summary_agent = row.opt_text(2),
          };
          if (auto topics = row.opt_text(3)) fields.topics = QARN_TRY(parse_json_string_array(*topics));
          return fields;
        });
  });
}

Result<void> MeetingRepo::write_agent_summary(std::string_view id, std::string_view title, const SummaryFields& fields,
                                              const std::optional<std::string>& collection_id) const {
  // Always an array, "[]" when empty: the column is never left NULL here.
  std::string topics = to_json_string_array(fields.topics);
  auto changed = QARN_TRY(db_.with_tx([&](Conn& conn) -> Result<std::int64_t> {
    QARN_CHECK(require_collection(conn, collection_id));
    return conn.execute(
        "UPDATE meetings SET title = ?2, summary_md = ?3, format_label = ?4, summary_agent = ?5, topics = ?6, "
        "collection_id = COALESCE(?7, collection_id), updated_at = ?8 WHERE id = ?1",
        {id, title, fields.summary_md, fields.format_label, fields.summary_agent, topics, collection_id, now_ms()});
  }));
  return require_changed(changed, id);
}

}  // namespace qarn_core::repo
