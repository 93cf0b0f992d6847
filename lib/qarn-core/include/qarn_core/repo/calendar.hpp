// Upcoming calendar events that agents supply through the MCP server. Each
// row belongs to the agent that supplied it, and a supplier always hands over
// its whole current list, which replaces its rows while keeping the ids of
// events it supplied before. Call detection matches detected calls against
// these; the calendar view lists them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"

namespace qarn_core::repo {

struct UpcomingMeeting {
  std::string id;  // stable across refreshes by the same supplier
  std::string external_id;  // the supplier's own id of the event
  std::optional<std::string> title;
  std::int64_t starts_at = 0;
  std::optional<std::int64_t> ends_at;
  std::optional<std::string> source_app;
  std::optional<std::string> attendees;  // JSON text as supplied, not parsed
  bool auto_record = false;
  std::string supplied_by;
  std::optional<std::int64_t> updated_at;

  // Reads the columns of `kUpcomingMeetingColumns` by position.
  static UpcomingMeeting from_row(const Row& row);

  friend bool operator==(const UpcomingMeeting&, const UpcomingMeeting&) = default;
};

inline constexpr const char* kUpcomingMeetingColumns =
    "id, external_id, title, starts_at, ends_at, source_app, attendees, auto_record, supplied_by, updated_at";

struct NewUpcomingMeeting {
  std::string external_id;
  std::optional<std::string> title;
  std::int64_t starts_at = 0;
  std::optional<std::int64_t> ends_at;
  std::optional<std::string> source_app;
  std::optional<std::string> attendees;
  bool auto_record = false;
};

class CalendarRepo {
 public:
  explicit CalendarRepo(const Db& db) : db_(db) {}

  // Events starting in [from, to), by start then id.
  Result<std::vector<UpcomingMeeting>> list_between(std::int64_t from, std::int64_t to) const;
  // Makes `events` the supplier's whole list in one transaction and returns
  // the supplier's rows by start. The name must not be blank; it is stored
  // and matched exactly as given.
  Result<std::vector<UpcomingMeeting>> replace_for_supplier(const std::string& supplier,
                                                            const std::vector<NewUpcomingMeeting>& events) const;

 private:
  const Db& db_;
};

}  // namespace qarn_core::repo
