// Moments the user marked during a recording and short notes typed beside it,
// at offsets into the recording. Call detection's capsule adds them; the
// meeting page lists and deletes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"

namespace qarn_core::repo {

enum class MarkKind { Mark, Note };

// "mark" or "note": the stored text.
std::string_view to_text(MarkKind kind);
// Exact, case-sensitive; anything else is Error::Invalid "unknown MarkKind `{}`".
Result<MarkKind> mark_kind_from_text(std::string_view text);

struct Mark {
  std::string id;
  std::string meeting_id;
  std::int64_t at_ms = 0;  // offset into the recording, never negative
  MarkKind kind = MarkKind::Mark;
  std::optional<std::string> text;  // a note's text; absent for a mark
  std::int64_t created_at = 0;

  // Reads the columns of `kMarkColumns` by position; an unknown kind text
  // fails the read of the row.
  static Result<Mark> from_row(const Row& row);

  friend bool operator==(const Mark&, const Mark&) = default;
};

inline constexpr const char* kMarkColumns = "id, meeting_id, at_ms, kind, text, created_at";

// A note keeps at most this many characters (not bytes).
inline constexpr std::size_t kMaxNoteChars = 2000;

class MarkRepo {
 public:
  explicit MarkRepo(const Db& db) : db_(db) {}

  // A note when the trimmed text is not empty, else a mark. A negative offset
  // is stored as 0.
  Result<Mark> add(const std::string& meeting_id, std::int64_t at_ms, const std::optional<std::string>& text) const;
  // In playback order; marks at one offset in the order they were made.
  Result<std::vector<Mark>> list(const std::string& meeting_id) const;
  // False when there was no such mark.
  Result<bool> remove(const std::string& mark_id) const;

 private:
  const Db& db_;
};

}  // namespace qarn_core::repo
