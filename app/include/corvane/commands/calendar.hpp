// The calendar of upcoming meetings that agents supply through the MCP
// server, as the page shows it for a time window (`list_upcoming_meetings`).
// It only reads.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "corvane/bridge/bridge.hpp"
#include "corvane/bridge/helpers.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/repo/calendar.hpp"

namespace corvane::commands::calendar {

// The longest window the page may ask for: 62 days.
inline constexpr std::int64_t kMaxWindowMs = 62LL * 24 * 60 * 60 * 1000;
inline constexpr std::size_t kMaxAttendees = 50;

struct UpcomingView {
  std::string id;
  std::optional<std::string> title;  // none when blank
  std::int64_t starts_at = 0;
  std::optional<std::int64_t> ends_at;
  std::optional<std::string> source_app;  // none when blank
  std::vector<std::string> attendees;
  bool auto_record = false;
  std::string supplied_by;
  friend bool operator==(const UpcomingView&, const UpcomingView&) = default;
};
std::string to_json(const std::vector<UpcomingView>& views);

// The meetings starting in [from, until), by start then id. A window that
// ends before it starts or is longer than 62 days is not understood.
Answered<std::vector<UpcomingView>> list(const qarn_core::Db& db, std::int64_t from, std::int64_t until);

// One stored row as the page shows it.
UpcomingView view(const qarn_core::repo::UpcomingMeeting& row);

// The names of a JSON array of attendees: its strings, trimmed, blank ones
// and every other kind of value skipped, at most 50.
std::vector<std::string> attendee_names(const nlohmann::json& array);

// This module's entries for the command table.
std::vector<Command> commands();

}  // namespace corvane::commands::calendar
