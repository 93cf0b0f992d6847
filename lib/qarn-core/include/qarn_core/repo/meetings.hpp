// Typed access to the `meetings` table: creating rows, reading one meeting or
// a filtered list, moving a meeting through its processing states and the
// agent-written summary columns. Deleting a meeting with everything that hangs
// off it, and the change fingerprints the database poller reads, live beside
// it in repo/meeting_delete.cpp. Tags, the star, renaming and bulk moves are
// the organizing repository's.
//
// Used by the recorder, the transcription pipeline, speaker attribution, the
// meeting commands, importing, call detection, the MCP store and hand-offs.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"

namespace qarn_core::repo {

// Processing state of a meeting. The table's CHECK admits only these texts.
enum class Status { recording, processing, ready, failed };

// Where a meeting came from. A stored text this build does not know reads as
// `unknown`, so rows written by newer builds still load.
enum class Source {
  teams,
  zoom,
  meet,
  browser,
  phone,
  in_person,
  import,
  imported_recording,  // "imported:recording"
  always_on,
  unknown,
};

std::string_view to_text(Status status);
std::string_view to_text(Source source);
// Exact, case-sensitive; anything else is Invalid "unknown Status `{}`".
Result<Status> parse_status(std::string_view text);
// Exact, case-sensitive; anything else is Invalid "unknown Source `{}`".
Result<Source> parse_source(std::string_view text);

struct Meeting {
  std::string id;
  // As `clean_title` gives it, whatever the row holds; none when nothing is
  // left. Both records read it so.
  std::optional<std::string> title;
  std::int64_t started_at = 0;
  std::optional<std::int64_t> ended_at;
  std::optional<std::int64_t> duration_ms;
  Source source = Source::unknown;
  std::string origin_device;
  std::optional<std::string> collection_id;
  Status status = Status::recording;
  std::optional<std::string> engine;
  std::optional<std::string> error;
  std::optional<std::int64_t> created_at;
  std::optional<std::int64_t> updated_at;

  friend bool operator==(const Meeting&, const Meeting&) = default;
};

struct MeetingSummary {
  std::string id;
  std::optional<std::string> title;
  std::int64_t started_at = 0;
  std::optional<std::int64_t> ended_at;
  std::optional<std::int64_t> duration_ms;
  Source source = Source::unknown;
  std::optional<std::string> collection_id;
  Status status = Status::recording;
  // Why its last job failed, while it is failed.
  std::optional<std::string> error;

  friend bool operator==(const MeetingSummary&, const MeetingSummary&) = default;
};

struct NewMeeting {
  std::optional<std::string> title;
  std::int64_t started_at = 0;
  Source source = Source::unknown;
  std::string origin_device;
  std::optional<std::string> collection_id;
};

// Absent fields do not filter.
struct MeetingQuery {
  std::optional<std::int64_t> since;  // started_at >= since
  std::optional<std::int64_t> until;  // started_at < until
  std::optional<std::string> collection_id;
  std::optional<std::uint32_t> limit;
};

struct SummaryFields {
  std::optional<std::string> summary_md;
  std::optional<std::string> format_label;
  std::optional<std::string> summary_agent;
  std::vector<std::string> topics;

  friend bool operator==(const SummaryFields&, const SummaryFields&) = default;
};

// The four triples (count, time sum, detail sum) of a meeting's hand-off
// jobs, agent runs, agent actions and follow-ups, in that order.
using DependentMark = std::array<std::array<std::int64_t, 3>, 4>;

// The 13 columns every `Meeting` is read from, in `Meeting`'s field order.
inline constexpr const char* kMeetingColumns =
    "id, title, started_at, ended_at, duration_ms, source, origin_device, collection_id, status, engine, error, "
    "created_at, updated_at";

// Reads a row selected with `kMeetingColumns`. An unknown status text fails
// the read; an unknown source text reads as `Source::unknown`.
Result<Meeting> meeting_from_row(const Row& row);

class MeetingRepo {
 public:
  explicit MeetingRepo(const Db& db) : db_(db) {}

  Result<Meeting> create(const NewMeeting& input) const;
  Result<std::optional<Meeting>> get(std::string_view id) const;
  static Result<std::optional<Meeting>> get_in(Conn& conn, std::string_view id);
  // Those of `ids` that exist, by id, in one read: the meetings of a page of
  // search hits.
  Result<std::map<std::string, Meeting>> get_many(const std::vector<std::string>& ids) const;
  // Newest first; equal starts larger id first.
  Result<std::vector<MeetingSummary>> list(const MeetingQuery& query) const;
  // Oldest first; equal starts smaller id first.
  Result<std::vector<Meeting>> list_by_status(const std::vector<Status>& statuses) const;

  Result<void> set_engine(std::string_view id, const std::optional<std::string>& engine) const;
  // Replaces the error text every time: no text clears a previous one.
  Result<void> set_status(std::string_view id, Status status, const std::optional<std::string>& error) const;
  // Marks the meeting ready and due for its first hand-off, together.
  Result<void> set_finished(std::string_view id, std::int64_t finished_at) const;
  Result<void> set_collection(std::string_view id, const std::optional<std::string>& collection_id) const;
  Result<void> set_ended(std::string_view id, std::int64_t ended_at, std::int64_t duration_ms) const;
  // Trims and cleans the title (`clean_title`); blank or absent clears it.
  // No other checks (see rename).
  Result<void> set_title(std::string_view id, const std::optional<std::string>& title) const;

  Result<std::optional<SummaryFields>> summary_fields(std::string_view id) const;
  Result<void> write_agent_summary(std::string_view id, std::string_view title, const SummaryFields& fields,
                                   const std::optional<std::string>& collection_id) const;

  // Deletes the meeting and every row kept under its id; true when a
  // `meetings` row went. `delete_in` runs in the caller's transaction and is
  // the one routine for local deletes and deletions applied by sync.
  Result<bool> delete_(std::string_view id) const;
  static Result<bool> delete_in(Conn& conn, std::string_view id);

  // (meeting id, updated_at or 0) for every meeting.
  Result<std::vector<std::pair<std::string, std::int64_t>>> stamps() const;
  // Fingerprints of the rows below each meeting that do not touch its own row.
  Result<std::map<std::string, DependentMark>> dependent_marks() const;

 private:
  const Db& db_;
};

}  // namespace qarn_core::repo
