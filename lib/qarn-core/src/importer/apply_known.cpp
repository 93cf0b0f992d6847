// Recognising earlier imports: the ledger `import_sources` is looked up by a
// file's content hash and by its path, and a file that went into a meeting
// before leads its planned meeting back to that meeting.
//
// A hash that could not be computed is empty. It is never looked up: every
// such item would otherwise find the first one's row and land in its meeting.
#include <algorithm>

#include "importer/apply_steps.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_core::importer::apply {

std::string path_text(const std::filesystem::path& path) {
  return qarn_support::lossy_utf8(path.native(), qarn_support::Replacement::maximal_subpart);
}

std::optional<Place> place_of(const scan::Item& item) {
  if (item.bundle == scan::Bundle::Meetily || item.bundle == scan::Bundle::Vibe) return Place::Recording;
  if (std::holds_alternative<qarn_import::Note>(item.parsed)) return Place::Note;
  if (std::holds_alternative<qarn_import::Transcript>(item.parsed)) return Place::Transcript;
  return std::nullopt;
}

std::vector<std::string> item_ids(const pair::PlannedMeeting& planned) {
  std::vector<std::string> ids;
  const auto add = [&](const std::string& id) {
    if (std::ranges::find(ids, id) == ids.end()) ids.push_back(id);
  };
  for (const auto* slot : {&planned.note, &planned.transcript, &planned.recording})
    if (*slot) add(**slot);
  for (const auto& id : planned.audio_items) add(id);
  return ids;
}

// A file two planned meetings share decides for neither; a part of a longer
// recording goes back to an earlier meeting only through its own note, as
// its recording and transcript belong to the whole recording.
bool decides(const Ctx& ctx, const pair::PlannedMeeting& planned, const std::string& item_id) {
  const auto count = ctx.id_counts.find(item_id);
  if (count != ctx.id_counts.end() && count->second > 1) return false;
  if (!planned.segment) return true;
  return planned.note == item_id;
}

Result<Known> Known::of(Conn& conn, const scan::Item& item) {
  Known known;
  if (!item.hash.empty()) {
    const auto row = QARN_TRY(conn.query_opt("SELECT meeting_id FROM import_sources WHERE content_hash = ?1",
                                             {item.hash}, [](const Row& r) { return r.opt_text(0); }));
    if (row) {
      known.by_hash = *row ? ByHash::Meeting : ByHash::NoMeeting;
      known.hash_meeting = *row;
    }
  }
  known.by_path = QARN_TRY(conn.query_opt_text(
      "SELECT meeting_id FROM import_sources WHERE source_path = ?1 AND meeting_id IS NOT NULL "
      "ORDER BY imported_at DESC LIMIT 1",
      {path_text(item.path)}));
  return known;
}

Result<std::optional<std::string>> Known::meeting(Conn& conn) const {
  for (const auto* candidate : {&hash_meeting, &by_path}) {
    if (!*candidate) continue;
    const auto exists =
        QARN_TRY(conn.query_int64("SELECT EXISTS(SELECT 1 FROM meetings WHERE id = ?1)", {**candidate}));
    if (exists) return *candidate;
  }
  return std::optional<std::string>{};
}

Result<std::map<MeetingPlace, std::vector<std::string>>> held_places(Conn& conn, const Ctx& ctx,
                                                                     const pair::ImportPlan& plan) {
  std::map<MeetingPlace, std::vector<std::string>> held;
  for (const auto& planned : plan.groups) {
    for (const auto& id : item_ids(planned)) {
      const scan::Item* item = ctx.item(id);
      if (!item) continue;  // reported when its planned meeting is written
      const auto place = place_of(*item);
      if (!place || !decides(ctx, planned, id)) continue;
      const auto known = QARN_TRY(Known::of(conn, *item));
      const auto meeting = QARN_TRY(known.meeting(conn));
      if (meeting) held[{*meeting, *place}].push_back(id);
    }
  }
  return held;
}

}  // namespace qarn_core::importer::apply
