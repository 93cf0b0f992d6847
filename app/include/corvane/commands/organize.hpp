// The user's own sorting of meetings: the star, the title, the tags (one
// meeting's list, or one tag added to or removed from a selection), the tags
// in use and the marks of every marked meeting, and moving or deleting a
// selection of meetings. The commands share the normalising of the id list
// the page sends and the sentence for a library error.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "corvane/commands/bridge.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"

namespace corvane::commands::organize {

// Each id trimmed and ASCII upper-cased; blank ones dropped; order and
// duplicates kept.
std::vector<std::string> ids(const std::vector<std::string>& raw);

// Logs the error and gives the page's sentence: a missing meeting or
// collection, the library's own wording of a refused value as a sentence,
// or the database failure.
std::string organize_error(const qarn_core::Error& error);

// The answer of `bulk_delete_meetings`.
struct BulkDeleteResult {
  // Deleted, also those whose folder stays behind for the next start's sweep.
  std::vector<std::string> deleted;
  // (id, the sentence a single delete would have answered).
  std::vector<std::pair<std::string, std::string>> skipped;
  friend bool operator==(const BulkDeleteResult&, const BulkDeleteResult&) = default;
};
std::string to_json(const BulkDeleteResult& result);

// Deletes each meeting in turn as `delete_meeting` does; one that cannot be
// deleted never stops the others.
BulkDeleteResult delete_all(const qarn_core::Db& db, const std::filesystem::path& data_dir,
                            const std::vector<std::string>& ids);

// This module's entries for the command table.
std::vector<Command> commands();

}  // namespace corvane::commands::organize
