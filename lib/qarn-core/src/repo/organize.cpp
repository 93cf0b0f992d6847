#include "qarn_core/repo/organize.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "qarn_core/text/text.hpp"
#include "qarn_core/text/unicode.hpp"
#include "qarn_support/utf8.hpp"
#include "qarn_core/time/clock.hpp"
#include "repo/label_tally.hpp"

namespace qarn_core::repo {
namespace {

constexpr std::string_view kTagNeedsText = "a tag needs some text";
constexpr std::string_view kTitleControl = "a title holds a control character";
constexpr std::string_view kTitleTooLong = "a title can be at most {} characters";
constexpr std::string_view kNoCollection = "no collection {}";

Error meeting_not_found(const std::string& id) { return Error::not_found(fmt::format("meeting {}", id)); }

bool has_tag(const std::vector<std::string>& tags, const std::string& key) {
  return std::ranges::any_of(tags, [&](const std::string& t) { return unicode_lower(t) == key; });
}

Result<std::int64_t> stamp_meeting(const Db& db, std::string_view set, const std::string& id, const Value& value) {
  return db.with_conn([&](Conn& conn) {
    return conn.execute(fmt::format("UPDATE meetings SET {} = ?2, updated_at = ?3 WHERE id = ?1", set),
                        {id, value, now_ms()});
  });
}

}  // namespace

Result<std::optional<std::vector<std::string>>> OrganizeRepo::tags_in(Conn& conn, const std::string& meeting_id) {
  auto row = QARN_TRY(conn.query_opt("SELECT tags FROM meetings WHERE id = ?1", {meeting_id},
                                     [](const Row& r) { return r.opt_text(0); }));
  if (!row) return std::nullopt;
  return stored_labels(*row);
}

Result<void> OrganizeRepo::write_tags(Conn& conn, const std::string& meeting_id, const std::vector<std::string>& tags,
                                      std::int64_t now_ms) {
  QARN_CHECK(conn.execute("UPDATE meetings SET tags = ?2, updated_at = ?3 WHERE id = ?1",
                          {meeting_id, tasks::labels_json(tags), now_ms}));
  return {};
}

Result<std::int64_t> OrganizeRepo::add_tag(const std::vector<std::string>& meeting_ids, const std::string& tag) const {
  auto cleaned = QARN_TRY(tasks::clean_labels({tag}));
  if (cleaned.empty()) return fail(Error::invalid(std::string(kTagNeedsText)));
  const std::string& new_tag = cleaned.front();
  std::string key = unicode_lower(new_tag);
  std::int64_t now = now_ms();
  return db_.with_tx([&](Conn& conn) -> Result<std::int64_t> {
    std::int64_t changed = 0;
    for (const auto& id : meeting_ids) {
      auto tags = QARN_TRY(tags_in(conn, id));
      if (!tags || has_tag(*tags, key)) continue;
      tags->push_back(new_tag);
      // Cleaning the whole list again enforces the tag limit; its failure
      // rolls back every meeting of the call.
      auto list = QARN_TRY(tasks::clean_labels(*tags));
      QARN_CHECK(write_tags(conn, id, list, now));
      ++changed;
    }
    return changed;
  });
}

Result<std::int64_t> OrganizeRepo::remove_tag(const std::vector<std::string>& meeting_ids,
                                              const std::string& tag) const {
  std::string key = tasks::label_key(tag);
  std::int64_t now = now_ms();
  return db_.with_tx([&](Conn& conn) -> Result<std::int64_t> {
    std::int64_t changed = 0;
    for (const auto& id : meeting_ids) {
      auto tags = QARN_TRY(tags_in(conn, id));
      if (!tags) continue;
      auto removed = std::erase_if(*tags, [&](const std::string& t) { return unicode_lower(t) == key; });
      if (removed == 0) continue;
      QARN_CHECK(write_tags(conn, id, *tags, now));
      ++changed;
    }
    return changed;
  });
}

Result<std::vector<std::string>> OrganizeRepo::set_tags(const std::string& meeting_id,
                                                        const std::vector<std::string>& tags) const {
  auto cleaned = QARN_TRY(tasks::clean_labels(tags));
  std::int64_t now = now_ms();
  QARN_CHECK(db_.with_tx([&](Conn& conn) -> Result<void> {
    auto stored = QARN_TRY(tags_in(conn, meeting_id));
    if (!stored) return fail(meeting_not_found(meeting_id));
    return write_tags(conn, meeting_id, cleaned, now);
  }));
  return cleaned;
}

Result<std::vector<LabelCount>> OrganizeRepo::all_tags() const {
  LabelTally tally;
  QARN_CHECK(db_.with_conn([&](Conn& conn) {
    return conn.each("SELECT tags FROM meetings WHERE tags IS NOT NULL", {}, [&](const Row& r) {
      for (const auto& tag : stored_labels(r.opt_text(0))) tally.add(tag, 1);
    });
  }));
  return tally.most_used_first();
}

Result<void> OrganizeRepo::set_starred(const std::string& meeting_id, bool starred) const {
  auto changed = QARN_TRY(stamp_meeting(db_, "starred", meeting_id, starred));
  if (changed == 0) return fail(meeting_not_found(meeting_id));
  return {};
}

Result<std::optional<std::string>> OrganizeRepo::rename(const std::string& meeting_id,
                                                        const std::optional<std::string>& title) const {
  std::optional<std::string> stored;
  if (title) {
    std::string_view trimmed = trim(*title);
    if (!trimmed.empty()) {
      if (qarn_support::holds_control(trimmed)) return fail(Error::invalid(std::string(kTitleControl)));
      if (char_count(trimmed) > kMaxTitleChars)
        return fail(Error::invalid(fmt::format(fmt::runtime(kTitleTooLong), kMaxTitleChars)));
      // A line or paragraph separator is no control but still breaks the
      // line: it becomes a space.
      stored = clean_title(trimmed);
    }
  }
  auto changed = QARN_TRY(stamp_meeting(db_, "title", meeting_id, stored));
  if (changed == 0) return fail(meeting_not_found(meeting_id));
  return stored;
}

Result<std::int64_t> OrganizeRepo::move_all(const std::vector<std::string>& meeting_ids,
                                            const std::optional<std::string>& collection_id) const {
  std::int64_t now = now_ms();
  return db_.with_tx([&](Conn& conn) -> Result<std::int64_t> {
    if (collection_id) {
      bool exists =
          QARN_TRY(conn.query_int64("SELECT EXISTS(SELECT 1 FROM collections WHERE id = ?1)", {*collection_id}));
      if (!exists) return fail(Error::invalid(fmt::format(fmt::runtime(kNoCollection), *collection_id)));
    }
    std::int64_t moved = 0;
    for (const auto& id : meeting_ids) {
      moved += QARN_TRY(conn.execute("UPDATE meetings SET collection_id = ?2, updated_at = ?3 WHERE id = ?1",
                                     {id, collection_id, now}));
    }
    return moved;
  });
}

Result<std::vector<MeetingMarks>> OrganizeRepo::marks() const {
  return db_.with_conn([&](Conn& conn) -> Result<std::vector<MeetingMarks>> {
    std::map<std::string, std::uint32_t> open_counts;
    QARN_CHECK(
        conn.each("SELECT meeting_id, COUNT(*) FROM follow_ups WHERE state = 'open' AND meeting_id IS NOT NULL "
                  "GROUP BY meeting_id",
                  {}, [&](const Row& r) {
                    open_counts[r.text(0)] = static_cast<std::uint32_t>(std::min<std::int64_t>(r.int64(1), UINT32_MAX));
                  }));
    std::vector<MeetingMarks> out;
    QARN_CHECK(conn.each("SELECT id, starred, tags FROM meetings ORDER BY started_at DESC", {}, [&](const Row& r) {
      MeetingMarks m{.meeting_id = r.text(0), .starred = r.int64(1) != 0, .tags = stored_labels(r.opt_text(2))};
      if (auto it = open_counts.find(m.meeting_id); it != open_counts.end()) m.open_tasks = it->second;
      if (m.starred || !m.tags.empty() || m.open_tasks > 0) out.push_back(std::move(m));
    }));
    return out;
  });
}

}  // namespace qarn_core::repo
