// The named, nestable groups meetings are filed in, each optionally naming the
// agent its meetings are handed to. Top-level collections come only from the
// schema's seed rows and from sync; here a child is created under an existing
// collection, and the top-level collection above any collection is found.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"

namespace qarn_core::repo {

struct Collection {
  std::string id;  // a ULID, or "col_work" / "col_personal" for the seeded rows
  std::string name;  // unique across all collections
  std::int64_t color_idx = 0;
  std::optional<std::string> parent_id;  // absent for a top-level collection
  std::int64_t created_at = 0;

  // Reads the columns of `kCollectionColumns` by position.
  static Collection from_row(const Row& row);

  friend bool operator==(const Collection&, const Collection&) = default;
};

inline constexpr const char* kCollectionColumns = "id, name, color_idx, parent_id, created_at";

// How many parent steps `top_level` climbs before it gives up, so that a
// cycle of parent links (possible with rows arriving from other devices)
// cannot loop for ever.
inline constexpr int kMaxCollectionSteps = 64;

class CollectionRepo {
 public:
  explicit CollectionRepo(const Db& db) : db_(db) {}

  // Oldest first: the seeded "Work" and "Personal", then by colour and id.
  Result<std::vector<Collection>> list() const;
  // Exact, case-sensitive name.
  Result<std::optional<Collection>> by_name(const std::string& name) const;
  Result<std::optional<Collection>> get(const std::string& id) const;
  // A new collection under `parent_id` with the parent's colour; the trimmed
  // name must be unused anywhere in the library.
  Result<Collection> create_child(const std::string& parent_id, const std::string& name) const;
  // The top-level collection above `id`, or the collection itself. A parent
  // link to a missing row ends the climb there.
  Result<Collection> top_level(const std::string& id) const;

  Result<std::optional<std::string>> agent_name(const std::string& id) const;
  // Absent clears the agent name. The caller checks the name.
  Result<void> set_agent_name(const std::string& id, const std::optional<std::string>& agent_name) const;
  // The agent named by the collection of a meeting; absent when the meeting,
  // its collection or the agent name is missing.
  Result<std::optional<std::string>> agent_name_for_meeting(const std::string& meeting_id) const;

  static Result<std::optional<Collection>> get_in(Conn& conn, const std::string& id);

 private:
  const Db& db_;
};

}  // namespace qarn_core::repo
