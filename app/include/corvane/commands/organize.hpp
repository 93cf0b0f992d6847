// The user's own sorting of meetings: the star, the title, the tags (one
// meeting's list, or one tag added to or removed from a selection), the tags
// in use and the marks of every marked meeting, moving or deleting a
// selection of meetings, and exporting one meeting as a file into the
// Downloads folder. The commands share the normalising of the id list the
// page sends and the sentence for a library error.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvane/bridge/bridge.hpp"
#include "corvane/bridge/helpers.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"

namespace corvane::commands::organize {

inline constexpr std::string_view kTarget = "corvane::commands::organize";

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

// The file format of a meeting export.
class Format {
 public:
  enum Value { Markdown, Text, Srt, Vtt, Docx };

  constexpr Format(Value value) : value_(value) {}  // NOLINT(google-explicit-constructor)

  // The request's text, compared whole and with case: "md" or "markdown",
  // "txt" or "text", "srt", "vtt" or "webvtt", "docx" or "word". None for
  // anything else.
  static std::optional<Format> parse(std::string_view text);

  Value value() const { return value_; }
  // "md", "txt", "srt", "vtt" or "docx".
  std::string_view extension() const;

  friend bool operator==(const Format&, const Format&) = default;

 private:
  Value value_;
};

// Gathers the meeting `id` (trimmed and upper-cased, nothing more), renders
// it in `format` and writes it into `folder` under its file stem and a free
// name. Gives the written file's path.
Answered<std::filesystem::path> export_to(const qarn_core::Db& db, const std::filesystem::path& folder,
                                          std::string_view id, Format format);

// This module's entries for the command table.
std::vector<Command> commands();

}  // namespace corvane::commands::organize
