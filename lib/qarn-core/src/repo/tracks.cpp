#include "qarn_core/repo/tracks.hpp"

#include <fmt/core.h>

#include "qarn_core/library/ulid.hpp"
#include "qarn_core/repo/column.hpp"

namespace qarn_core::repo {
namespace {

constexpr qarn_support::EnumTable<TrackKind, 3> kKinds{
    "TrackKind", {{TrackKind::Mic, "mic"}, {TrackKind::System, "system"}, {TrackKind::Mixed, "mixed"}}};
constexpr std::array<std::string_view, 3> kDebugNames = {"Mic", "System", "Mixed"};

}  // namespace

std::string_view to_text(TrackKind kind) { return kKinds.text(kind); }

std::string_view debug_name(TrackKind kind) { return kDebugNames[static_cast<std::size_t>(kind)]; }

Result<TrackKind> track_kind_from_text(std::string_view text) { return kKinds.parse(text); }

Result<TrackKind> track_kind_column(const Row& row, int col) {
  return enum_column(row, col, track_kind_from_text);
}

Result<std::optional<TrackKind>> opt_track_kind_column(const Row& row, int col) {
  if (row.is_null(col)) return std::optional<TrackKind>{};
  return std::optional<TrackKind>(QARN_TRY(track_kind_column(row, col)));
}

namespace {

// Read by `from_row`, by position.
constexpr const char* kSelectTracks = "SELECT id, meeting_id, kind, file, sample_rate, duration_ms FROM tracks";
constexpr const char* kInsertTrack =
    "INSERT INTO tracks (id, meeting_id, kind, file, sample_rate, duration_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";

Result<Track> from_row(const Row& row) {
  // Fallible columns are read before the record is built: returning from
  // inside a braced initializer leaks the members already made (g++ 12).
  auto kind = QARN_TRY(track_kind_column(row, 2));
  return Track{
      .id = row.text(0),
      .meeting_id = row.text(1),
      .kind = std::move(kind),
      .file = row.text(3),
      .sample_rate = row.opt_int64(4),
      .duration_ms = row.opt_int64(5),
  };
}

Result<void> insert(Conn& conn, std::string_view sql, const std::string& id, const NewTrack& t) {
  QARN_CHECK(conn.execute(sql, {id, t.meeting_id, to_text(t.kind), t.file, t.sample_rate, t.duration_ms}));
  return {};
}

}  // namespace

Result<std::vector<Track>> TrackRepo::for_meeting(std::string_view meeting_id) const {
  return db_.with_conn([&](Conn& conn) {
    return conn.query_all(fmt::format("{} WHERE meeting_id = ?1 ORDER BY rowid", kSelectTracks), {meeting_id},
                          from_row);
  });
}

Result<Track> TrackRepo::add(const NewTrack& track) const {
  auto id = new_id();
  QARN_CHECK(db_.with_conn([&](Conn& conn) { return insert(conn, kInsertTrack, id, track); }));
  return Track{id, track.meeting_id, track.kind, track.file, track.sample_rate, track.duration_ms};
}

Result<Track> TrackRepo::upsert(const NewTrack& track) const {
  auto candidate = new_id();
  auto sql = fmt::format(
      "{} ON CONFLICT (meeting_id, kind) DO UPDATE SET file = excluded.file, sample_rate = excluded.sample_rate, "
      "duration_ms = excluded.duration_ms",
      kInsertTrack);
  // Both statements run under one hold of the lock, so the read-back sees
  // this write even with other connections writing.
  return db_.with_conn([&](Conn& conn) -> Result<Track> {
    QARN_CHECK(insert(conn, sql, candidate, track));
    return conn.query_one(fmt::format("{} WHERE meeting_id = ?1 AND kind = ?2", kSelectTracks),
                          {track.meeting_id, to_text(track.kind)}, from_row);
  });
}

Result<bool> TrackRepo::held_by_sync(std::string_view meeting_id, std::string_view file) const {
  return db_.with_conn([&](Conn& conn) -> Result<bool> {
    auto held = QARN_TRY(conn.query_int64(
        "SELECT EXISTS (SELECT 1 FROM track_blobs WHERE meeting_id = ?1 AND file = ?2)", {meeting_id, file}));
    return held != 0;
  });
}

}  // namespace qarn_core::repo
