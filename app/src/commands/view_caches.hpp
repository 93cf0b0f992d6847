// The names and meeting details a list of task or follow-up views shows,
// read once per distinct meeting and person for the whole list: three
// hundred tasks of one meeting and one owner cost one meeting read and one
// person read. The caches live for one call and belong to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"

namespace corvane::commands {

// How a view names the user's own person row.
inline constexpr std::string_view kOwnName = "You";

// What a view shows of an item's meeting: nothing when the item has no
// meeting or the meeting is gone, no title when it has none.
struct MeetingShown {
  std::optional<std::string> title;
  std::optional<std::int64_t> started_at;
};

class ViewCaches {
 public:
  explicit ViewCaches(const qarn_core::Db& db) : db_(db) {}

  qarn_core::Result<MeetingShown> meeting(const std::optional<std::string>& id);
  // "You" for the user's own person row, else the person's name; none
  // without an id or when there is no such person.
  qarn_core::Result<std::optional<std::string>> person_name(const std::optional<std::string>& id);
  // The owner rule: the owner person's name as `person_name` gives it, and
  // without an owner the name an imported note gave the item, if any.
  qarn_core::Result<std::optional<std::string>> owner_name(const std::optional<std::string>& owner_id,
                                                           const std::optional<std::string>& imported_name);

 private:
  const qarn_core::Db& db_;
  std::unordered_map<std::string, MeetingShown> meetings_;
  std::unordered_map<std::string, std::optional<std::string>> people_;
};

}  // namespace corvane::commands
