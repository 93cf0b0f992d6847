#include "qarn_core/repo/dictation.hpp"

#include <algorithm>
#include <limits>

#include <fmt/core.h>

#include "qarn_core/library/ulid.hpp"
#include "qarn_core/text/text.hpp"
#include "qarn_core/time/clock.hpp"

namespace qarn_core::repo {
namespace {

constexpr std::int64_t kMaxSigned = std::numeric_limits<std::int64_t>::max();

// Read by `from_row`, by position.
constexpr const char* kDictationColumns = "id, created_at, text, app, output, audio_ms, latency_ms, meeting_id";

Dictation from_row(const Row& row) {
  return Dictation{
      .id = row.text(0),
      .created_at = row.int64(1),
      .text = row.text(2),
      .app = row.opt_text(3),
      .output = row.text(4),
      .audio_ms = row.int64(5),
      .latency_ms = row.int64(6),
      .meeting_id = row.opt_text(7),
  };
}

// "%text%" with the LIKE wildcards and the escape character itself escaped,
// so a search for "50%" or "a_b" matches those characters literally.
std::string like_pattern(std::string_view text) {
  std::string pattern = "%";
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  pattern += '%';
  return pattern;
}

Result<std::int64_t> in_signed_range(std::uint64_t value, std::string_view label) {
  if (value > static_cast<std::uint64_t>(kMaxSigned)) return fail(Error::invalid(fmt::format("{} is out of range", label)));
  return static_cast<std::int64_t>(value);
}

Result<std::size_t> delete_count(const Db& db, std::string_view sql, Params params = {}) {
  auto changed = QARN_TRY(db.with_conn([&](Conn& conn) { return conn.execute(sql, params); }));
  return static_cast<std::size_t>(changed);
}

}  // namespace

Result<std::string> DictationRepo::insert(const NewDictation& d) const {
  if (trim(d.text).empty()) return fail(Error::invalid("a dictation needs text"));
  auto id = new_id();
  auto created_at = d.created_at.value_or(now_ms());
  QARN_CHECK(db_.with_conn([&](Conn& conn) {
    return conn.execute(
        "INSERT INTO dictations (id, created_at, text, app, output, audio_ms, latency_ms, meeting_id) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        {id, created_at, d.text, d.app, d.output, d.audio_ms, d.latency_ms, d.meeting_id});
  }));
  return id;
}

Result<std::optional<Dictation>> DictationRepo::get(std::string_view id) const {
  return db_.with_conn([&](Conn& conn) {
    return conn.query_opt(fmt::format("SELECT {} FROM dictations WHERE id = ?1", kDictationColumns), {id}, from_row);
  });
}

Result<std::vector<Dictation>> DictationRepo::list(const std::optional<std::string>& search, std::size_t limit) const {
  auto bound_limit = static_cast<std::int64_t>(std::min<std::uint64_t>(limit, kMaxSigned));
  std::string_view text = search ? trim(*search) : std::string_view{};
  return db_.with_conn([&](Conn& conn) {
    if (text.empty())
      return conn.query_all(
          fmt::format("SELECT {} FROM dictations ORDER BY created_at DESC, id DESC LIMIT ?1", kDictationColumns),
          {bound_limit}, from_row);
    return conn.query_all(fmt::format("SELECT {} FROM dictations WHERE text LIKE ?1 ESCAPE '\\' "
                                      "OR app LIKE ?1 ESCAPE '\\' ORDER BY created_at DESC, id DESC LIMIT ?2",
                                      kDictationColumns),
                          {like_pattern(text), bound_limit}, from_row);
  });
}

Result<bool> DictationRepo::delete_(std::string_view id) const {
  auto deleted = QARN_TRY(delete_count(db_, "DELETE FROM dictations WHERE id = ?1", {id}));
  return deleted > 0;
}

Result<std::size_t> DictationRepo::clear() const { return delete_count(db_, "DELETE FROM dictations"); }

Result<std::size_t> DictationRepo::prune_before(std::int64_t cutoff_ms) const {
  return delete_count(db_, "DELETE FROM dictations WHERE created_at < ?1", {cutoff_ms});
}

Result<void> DictationRepo::add_mark(std::string_view meeting_id, std::uint64_t start_ms, std::uint64_t end_ms,
                                     bool skip, const std::optional<std::string>& dictation_id) const {
  if (end_ms < start_ms) return fail(Error::invalid("a dictation mark ends before it starts"));
  auto start = QARN_TRY(in_signed_range(start_ms, "mark start"));
  auto end = QARN_TRY(in_signed_range(end_ms, "mark end"));
  // The existence test and the insert are one statement, so a meeting deleted
  // by another connection at the same moment cannot be left with a mark.
  auto inserted = QARN_TRY(db_.with_conn([&](Conn& conn) {
    return conn.execute(
        "INSERT INTO dictation_marks (meeting_id, start_ms, end_ms, skip, dictation_id) "
        "SELECT ?1, ?2, ?3, ?4, ?5 WHERE EXISTS (SELECT 1 FROM meetings WHERE id = ?1)",
        {meeting_id, start, end, skip, dictation_id});
  }));
  if (inserted == 0) return fail(Error::not_found(fmt::format("meeting {}", meeting_id)));
  return {};
}

Result<std::vector<SkipSpan>> DictationRepo::skip_spans(std::string_view meeting_id) const {
  auto rows = QARN_TRY(db_.with_conn([&](Conn& conn) {
    return conn.query_all(
        "SELECT start_ms, end_ms FROM dictation_marks WHERE meeting_id = ?1 AND skip = 1 ORDER BY start_ms, end_ms",
        {meeting_id}, [](const Row& row) { return std::pair(row.int64(0), row.int64(1)); });
  }));
  std::vector<SkipSpan> spans;
  for (auto [row_start, row_end] : rows) {
    // Rows written by other devices are not checked on the way in: negative
    // offsets clamp to 0 and a reversed span is dropped.
    auto end = std::max<std::int64_t>(row_end, 0);
    if (row_start > end) continue;
    auto start = static_cast<std::uint64_t>(std::max<std::int64_t>(row_start, 0));
    auto uend = static_cast<std::uint64_t>(end);
    // Spans with no millisecond between them are one span.
    if (!spans.empty()) {
      auto& last = spans.back();
      auto reach = last.second == std::numeric_limits<std::uint64_t>::max() ? last.second : last.second + 1;
      if (start <= reach) {
        last.second = std::max(last.second, uend);
        continue;
      }
    }
    spans.emplace_back(start, uend);
  }
  return spans;
}

}  // namespace qarn_core::repo
