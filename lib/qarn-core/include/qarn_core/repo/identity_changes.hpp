// The log of identity changes: each row says that a speaker's provisional
// identity or a person got a (new) person and name, and which meetings that
// touched, so that work already done on those meetings can be corrected.
// Naming writes the rows; hand-offs pass each change on once and stamp it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"

namespace qarn_core::repo {

struct IdentityChange {
  std::string id;
  std::optional<std::string> identity_or_person;
  std::optional<std::string> from_label;
  std::optional<std::string> to_person_id;
  // Empty when the column is NULL or not a JSON array of strings.
  std::vector<std::string> meeting_ids;
  std::optional<std::int64_t> created_at;

  // Reads the columns of `kIdentityChangeColumns` by position.
  static IdentityChange from_row(const Row& row);

  friend bool operator==(const IdentityChange&, const IdentityChange&) = default;
};

inline constexpr const char* kIdentityChangeColumns =
    "id, identity_or_person, from_label, to_person_id, meeting_ids, created_at";

class IdentityChangeRepo {
 public:
  explicit IdentityChangeRepo(const Db& db) : db_(db) {}

  // The changes whose meetings include `meeting_id` exactly, oldest first.
  Result<std::vector<IdentityChange>> for_meeting(const std::string& meeting_id) const;
  Result<std::optional<IdentityChange>> get(const std::string& id) const;
  // The changes not yet passed on, oldest first.
  Result<std::vector<IdentityChange>> unnotified() const;
  // Stamps a change as passed on; false when it already was (the first stamp
  // stays) or no row has that id.
  Result<bool> mark_notified(const std::string& id, std::int64_t at_ms) const;

 private:
  const Db& db_;
};

}  // namespace qarn_core::repo
