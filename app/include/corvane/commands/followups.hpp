// Follow-ups as the page lists them: one meeting's, or every open one of the
// library followed by those closed in the last seven days; and marking one
// open, done or dropped. Follow-ups are the rows of the follow-ups table
// read through the follow-up repository; their state changes through the
// task repository, so a repeating follow-up marked done moves on to its next
// date as a repeating task does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/bridge/bridge.hpp"
#include "corvane/bridge/helpers.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_core/repo/followups.hpp"

namespace corvane::commands::followups {

inline constexpr std::string_view kFollowUpGone = "That follow-up no longer exists.";
// Closed follow-ups stay in the list without a meeting this long after
// their last update, at most this many of them.
inline constexpr std::int64_t kRecentlyClosedMs = 7LL * 24 * 60 * 60 * 1000;
inline constexpr std::int64_t kRecentlyClosedLimit = 100;

// One follow-up as the page sees it; its JSON object has these 12 keys in
// this order, with null for a value that is missing.
struct FollowUpView {
  std::string id;
  std::optional<std::string> meeting_id;
  std::optional<std::string> meeting_title;        // none also when the meeting is gone
  std::optional<std::int64_t> meeting_started_at;  // none when the meeting is gone
  std::string text;
  // "You" or the owner's name; without an owner, the name an import
  // recorded; none for an owner id that names no person.
  std::optional<std::string> owner_name;
  std::optional<std::int64_t> due_at;
  bool due_all_day = false;
  std::optional<std::int64_t> source_ms;
  std::string state;
  std::optional<std::string> external_ref;
  std::optional<std::string> created_by;

  friend bool operator==(const FollowUpView&, const FollowUpView&) = default;
};
std::string to_json(const FollowUpView& view);
std::string to_json(const std::vector<FollowUpView>& views);

// `list_follow_ups`: with a meeting id (which must be a ULID), that
// meeting's follow-ups in every state; without one, every open follow-up,
// then the 100 most recently updated of those closed at or after
// `now_ms` less seven days.
Answered<std::vector<FollowUpView>> list(const qarn_core::Db& db, const std::optional<std::string>& meeting_id,
                                         std::int64_t now_ms);

// The views in the follow-ups' order; each distinct meeting and owner is
// read once per call. The first failed read answers its sentence.
Answered<std::vector<FollowUpView>> views(const qarn_core::Db& db,
                                          const std::vector<qarn_core::repo::FollowUp>& follow_ups);

// `set_follow_up_state`: "open", "done" or "dropped", exactly, at `now_ms`;
// answers the follow-up as it now reads.
Answered<FollowUpView> set_state(const qarn_core::Db& db, std::string_view id, std::string_view state,
                                 std::int64_t now_ms);

// Logs the error under "follow-ups": a follow-up that is gone, or the
// database failure for every other error.
std::string followup_error(const qarn_core::Error& error);

// This module's entries for the command table.
std::vector<Command> commands();

}  // namespace corvane::commands::followups
