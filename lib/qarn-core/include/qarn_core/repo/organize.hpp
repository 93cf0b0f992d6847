// The user's own organization of meetings: free tags, a star that pins a
// meeting, the title as the user edits it, bulk moves between collections,
// and the marks the meeting list shows. Called by the front end's organizing
// commands. Every write stamps the meeting's `updated_at`, so the change
// poller and sync see it like any other change to the meeting.
//
// Tags follow the task label rules (`tasks::clean_labels`) and compare by
// their Unicode lower-case form; the spelling first written is kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_core/repo/tasks.hpp"

namespace qarn_core::repo {

struct MeetingMarks {
  std::string meeting_id;
  bool starred = false;
  std::vector<std::string> tags;
  std::uint32_t open_tasks = 0;  // open follow-ups of the meeting
  friend bool operator==(const MeetingMarks&, const MeetingMarks&) = default;
};

class OrganizeRepo {
 public:
  static constexpr std::size_t kMaxTitleChars = 200;

  explicit OrganizeRepo(const Db& db) : db_(db) {}

  // Adds the tag to every listed meeting that lacks it (ids with no meeting
  // are skipped) and gives the number changed. All or nothing: a meeting
  // the tag would take past the label limit fails the whole call.
  Result<std::int64_t> add_tag(const std::vector<std::string>& meeting_ids, const std::string& tag) const;
  // Removes the tag, compared case-blind; never fails on the tag's text.
  Result<std::int64_t> remove_tag(const std::vector<std::string>& meeting_ids, const std::string& tag) const;
  // Replaces a meeting's tags with the cleaned list, which it returns.
  Result<std::vector<std::string>> set_tags(const std::string& meeting_id, const std::vector<std::string>& tags) const;
  // Every tag with the number of meetings carrying it, most used first.
  Result<std::vector<LabelCount>> all_tags() const;
  Result<void> set_starred(const std::string& meeting_id, bool starred) const;
  // Trims the title; blank or absent clears it. Gives the stored title.
  Result<std::optional<std::string>> rename(const std::string& meeting_id,
                                            const std::optional<std::string>& title) const;
  // Moves the meetings into the collection (none: out of any collection);
  // gives the number of meetings written.
  Result<std::int64_t> move_all(const std::vector<std::string>& meeting_ids,
                                const std::optional<std::string>& collection_id) const;
  // Meetings that are starred, tagged or have open follow-ups, newest first.
  Result<std::vector<MeetingMarks>> marks() const;

  // A meeting's tags read leniently (text that is no JSON list of strings
  // reads as none); absent when there is no such meeting.
  static Result<std::optional<std::vector<std::string>>> tags_in(Conn& conn, const std::string& meeting_id);
  // Stores the tags (NULL for none) and stamps `updated_at` with `now_ms`.
  // Callers have checked the meeting with `tags_in`.
  static Result<void> write_tags(Conn& conn, const std::string& meeting_id, const std::vector<std::string>& tags,
                                 std::int64_t now_ms);

 private:
  const Db& db_;
};

}  // namespace qarn_core::repo
