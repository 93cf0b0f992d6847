// The history of system-wide dictations and the dictation marks of meetings.
// A mark is a span of a meeting's timeline (milliseconds from the start of
// the recording) during which the user was dictating; with its skip flag set,
// the transcription pipeline drops the microphone words inside it so dictated
// text stays out of the meeting's transcript.
//
// Dictation stores, lists, copies, deletes and prunes the history and writes
// marks; always-on listening writes skip marks; the pipeline reads the merged
// skip spans. Deleting dictations never touches marks: a mark outlives its
// dictation so a later re-run still skips the dictated words. Only the
// meeting delete removes a meeting's marks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"

namespace qarn_core::repo {

struct Dictation {
  std::string id;
  std::int64_t created_at = 0;
  std::string text;
  std::optional<std::string> app;  // the application it was delivered to
  std::string output;              // "paste", "copy" or "none", as the dictation code writes it
  std::int64_t audio_ms = 0;
  std::int64_t latency_ms = 0;
  // Informational: kept when that meeting is deleted.
  std::optional<std::string> meeting_id;

  friend bool operator==(const Dictation&, const Dictation&) = default;
};

struct NewDictation {
  std::optional<std::int64_t> created_at;  // absent: now
  std::string text;
  std::optional<std::string> app;
  std::string output;
  std::int64_t audio_ms = 0;
  std::int64_t latency_ms = 0;
  std::optional<std::string> meeting_id;
};

// Start and end in milliseconds from the start of the recording; start not
// after end.
using SkipSpan = std::pair<std::uint64_t, std::uint64_t>;

class DictationRepo {
 public:
  explicit DictationRepo(const Db& db) : db_(db) {}

  // Refuses text that is blank after trimming; stores the text as given.
  Result<std::string> insert(const NewDictation& dictation) const;
  Result<std::optional<Dictation>> get(std::string_view id) const;
  // Newest first. The search text, trimmed, matches literally anywhere in the
  // text or the application name (ASCII letters without regard to case);
  // blank means no search.
  Result<std::vector<Dictation>> list(const std::optional<std::string>& search, std::size_t limit) const;
  // True when a row went.
  Result<bool> delete_(std::string_view id) const;
  Result<std::size_t> clear() const;
  // Deletes dictations made before `cutoff_ms`; one made exactly then stays.
  Result<std::size_t> prune_before(std::int64_t cutoff_ms) const;

  Result<void> add_mark(std::string_view meeting_id, std::uint64_t start_ms, std::uint64_t end_ms, bool skip,
                        const std::optional<std::string>& dictation_id) const;
  // The meeting's skip marks, merged where they overlap or touch, ascending.
  Result<std::vector<SkipSpan>> skip_spans(std::string_view meeting_id) const;

 private:
  const Db& db_;
};

}  // namespace qarn_core::repo
