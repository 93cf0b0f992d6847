// Writing one meeting of a planned meeting: left alone when every file was
// imported before (offering its audio again when it never arrived), created,
// or updated, and then every file recorded in the ledger under it.
#include <algorithm>
#include <set>

#include "importer/apply_steps.hpp"
#include "qarn_core/text/unicode.hpp"
#include "qarn_support/saturating.hpp"

namespace qarn_core::importer::apply {
namespace {

using qarn_import::Note;
using qarn_import::Transcript;

// A content never written, or written by an earlier planned meeting of this
// run, is new again. An item without a hash cannot be recognised, so it is
// always new.
bool is_new(const ItemKnown& entry, const Seen& seen) {
  const auto& [item, known] = entry;
  if (item->hash.empty()) return true;
  return known.by_hash == Known::ByHash::None || seen.hashes.contains(item->hash);
}

struct Drawn {
  Content content;
  bool from_note = false;  // the turns are the note's own transcript
};

Drawn content_of(const Ctx& ctx, const pair::PlannedMeeting& planned) {
  Drawn drawn;
  const auto parsed = [&](const std::optional<std::string>& id) -> const scan::ItemParsed* {
    const scan::Item* item = id ? ctx.item(*id) : nullptr;
    return item ? &item->parsed : nullptr;
  };
  if (const auto* note = parsed(planned.note)) drawn.content.note = std::get_if<Note>(note);
  const auto* transcript_item = parsed(planned.transcript);
  const auto* transcript = transcript_item ? std::get_if<Transcript>(transcript_item) : nullptr;
  if (transcript) {
    drawn.content.transcript = transcript;
    drawn.content.turns =
        planned.segment ? pair::slice_turns(transcript->turns, *planned.segment) : transcript->turns;
  } else if (drawn.content.note && drawn.content.note->transcript) {
    drawn.content.transcript = &*drawn.content.note->transcript;
    drawn.content.turns = drawn.content.transcript->turns;
    drawn.from_note = true;
  }
  return drawn;
}

std::string ledger_kind(const scan::Item& item) {
  if (item.bundle == scan::Bundle::Meetily) return "meetily";
  if (item.bundle == scan::Bundle::Vibe) return "vibe";
  if (std::holds_alternative<Note>(item.parsed)) return "note";
  if (const auto* transcript = std::get_if<Transcript>(&item.parsed))
    return "transcript:" + std::string(qarn_import::format_name(transcript->format));
  if (std::holds_alternative<scan::Audio>(item.parsed)) return "audio";
  return "other";
}

// An earlier content of the same path in this meeting leaves the ledger; a
// content the ledger already gives to another meeting keeps its row. An item
// without a hash gets no row: an empty hash would make unrelated files one.
Result<void> record_sources(Conn& conn, const Ctx& ctx, const std::string& meeting_id,
                            const std::vector<ItemKnown>& items) {
  for (const auto& [item, known] : items) {
    if (item->hash.empty()) continue;
    const std::string path = path_text(item->path);
    QARN_CHECK(conn.execute(
        "DELETE FROM import_sources WHERE source_path = ?1 AND meeting_id = ?2 AND content_hash <> ?3",
        {path, meeting_id, item->hash}));
    QARN_CHECK(conn.execute(
        "INSERT INTO import_sources (content_hash, source_path, kind, meeting_id, imported_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (content_hash) DO UPDATE SET source_path = excluded.source_path, "
        "kind = excluded.kind, imported_at = excluded.imported_at "
        "WHERE import_sources.meeting_id IS excluded.meeting_id",
        {item->hash, path, ledger_kind(*item), meeting_id, ctx.now}));
  }
  return {};
}

Result<Outcome> leave_alone(Conn& conn, const Ctx& ctx, const pair::PlannedMeeting& planned,
                            const std::optional<std::string>& target) {
  if (!target) return Outcome{Unchanged{}};
  auto audio = audio_of(ctx, planned);
  if (audio.paths.empty()) return Outcome{Unchanged{}};
  const auto status = QARN_TRY(status_of(conn, *target));
  if (status == repo::Status::processing || status == repo::Status::ready) return Outcome{Unchanged{}};
  if (QARN_TRY(has_audio(conn, ctx.options->data_dir, *target))) return Outcome{Unchanged{}};
  // The audio of this meeting never arrived (the decode failed or the program
  // stopped first): offer it again.
  QARN_CHECK(conn.execute("UPDATE meetings SET source = ?2, updated_at = ?3 WHERE id = ?1 AND source IS NOT ?2",
                          {*target, repo::to_text(source_of(audio)), ctx.now}));
  return Outcome{Unchanged{pending(planned, *target, std::move(audio))}};
}

// The front matter's summary; without one the note's own text, which the
// meeting keeps nowhere else once the file is gone. Its lines stay; a bell
// or an escape sequence in the file does not.
std::string note_summary(const qarn_import::Note& note) { return clean_lines(note.summary.value_or(note.body)); }

Result<Written> create(Conn& conn, const Ctx& ctx, const pair::PlannedMeeting& planned, const Content& content,
                       const std::vector<ItemKnown>& items, const std::string& meeting_id) {
  const std::int64_t start = QARN_TRY(start_of(ctx, planned, items));
  std::optional<std::int64_t> end;
  if (planned.duration_ms) end = qarn_support::saturating_add(start, *planned.duration_ms);
  auto audio = audio_of(ctx, planned);
  const bool has_paths = !audio.paths.empty();
  const auto status = has_paths ? repo::Status::recording : repo::Status::ready;
  std::optional<std::string> summary;
  if (content.note) summary = note_summary(*content.note);
  QARN_CHECK(conn.execute(
      "INSERT INTO meetings (id, title, started_at, ended_at, duration_ms, source, origin_device, collection_id, "
      "status, created_at, updated_at, summary_md) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10, ?11)",
      {meeting_id, clean_title(planned.title), start, end, planned.duration_ms, repo::to_text(source_of(audio)),
       ctx.options->origin_device, ctx.collection_id, repo::to_text(status), ctx.now, summary}));
  auto written = QARN_TRY(write_parts(conn, ctx, planned, meeting_id, content, {has_paths, false, false}));
  if (has_paths) written.pending = pending(planned, meeting_id, std::move(audio));
  written.created = true;
  return written;
}

struct OtherFiles {
  bool any = false;
  bool transcript = false;
};

// Files of earlier imports in the meeting besides the ones written now.
Result<OtherFiles> other_files(Conn& conn, const std::string& meeting_id, const std::vector<ItemKnown>& items) {
  std::set<std::string> own;
  for (const auto& [item, known] : items) own.insert(path_text(item->path));
  OtherFiles other;
  QARN_CHECK(conn.each("SELECT source_path, kind FROM import_sources WHERE meeting_id = ?1", {meeting_id},
                       [&](const Row& row) {
                         if (own.contains(row.text(0))) return;
                         other.any = true;
                         const std::string kind = row.text(1);
                         if (kind.starts_with("transcript:") || kind == "vibe" || kind == "meetily")
                           other.transcript = true;
                       }));
  return other;
}

// The note's text replaces only a summary an import wrote: one an agent or
// the brief wrote (an agent's name or a brief beside it) stays. True when
// such a summary was kept.
Result<bool> write_note_summary(Conn& conn, const Ctx& ctx, const std::string& meeting_id,
                                const qarn_import::Note& note) {
  const auto written = QARN_TRY(conn.execute(
      "UPDATE meetings SET summary_md = ?2, updated_at = ?3 WHERE id = ?1 AND summary_agent IS NULL "
      "AND NOT EXISTS (SELECT 1 FROM meeting_briefs WHERE meeting_id = ?1 AND body IS NOT NULL)",
      {meeting_id, note_summary(note), ctx.now}));
  return written == 0;
}

Result<Written> write_parts_of_update(Conn& conn, const Ctx& ctx, const pair::PlannedMeeting& planned,
                                      const Content& content, const OtherFiles& other,
                                      const std::string& meeting_id) {
  if (QARN_TRY(has_audio(conn, ctx.options->data_dir, meeting_id)))
    return write_parts(conn, ctx, planned, meeting_id, content, {true, false, other.any});
  auto audio = audio_of(ctx, planned);
  if (!audio.paths.empty()) {
    QARN_CHECK(conn.execute(
        "UPDATE meetings SET status = ?2, source = ?3, error = NULL, updated_at = ?4 WHERE id = ?1",
        {meeting_id, repo::to_text(repo::Status::recording), repo::to_text(source_of(audio)), ctx.now}));
    auto written = QARN_TRY(write_parts(conn, ctx, planned, meeting_id, content, {true, true, other.any}));
    written.pending = pending(planned, meeting_id, std::move(audio));
    return written;
  }
  const auto status = QARN_TRY(status_of(conn, meeting_id));
  return write_parts(conn, ctx, planned, meeting_id, content, {status != repo::Status::ready, false, other.any});
}

Result<Written> update(Conn& conn, const Ctx& ctx, const pair::PlannedMeeting& planned, Drawn drawn,
                       const std::vector<ItemKnown>& items, const std::string& meeting_id) {
  const auto other = QARN_TRY(other_files(conn, meeting_id, items));
  Content& content = drawn.content;
  // A note's own transcript does not replace the transcript a transcript
  // file or a recording gave the meeting.
  if (drawn.from_note && other.transcript) {
    content.turns.clear();
    content.transcript = nullptr;
  }
  bool kept = false;
  if (content.note) kept = QARN_TRY(write_note_summary(conn, ctx, meeting_id, *content.note));
  auto written = QARN_TRY(write_parts_of_update(conn, ctx, planned, content, other, meeting_id));
  written.kept_summary = kept;
  return written;
}

}  // namespace

Result<Outcome> write_part(Conn& conn, const Ctx& ctx, const pair::PlannedMeeting& planned,
                           const std::optional<std::string>& target, const std::vector<ItemKnown>& items,
                           const Seen& seen) {
  if (std::ranges::none_of(items, [&](const ItemKnown& entry) { return is_new(entry, seen); }))
    return leave_alone(conn, ctx, planned, target);

  auto drawn = content_of(ctx, planned);
  const std::string meeting_id = target ? *target : ctx.fresh_id();
  auto written = target ? QARN_TRY(update(conn, ctx, planned, std::move(drawn), items, meeting_id))
                        : QARN_TRY(create(conn, ctx, planned, drawn.content, items, meeting_id));
  QARN_CHECK(record_sources(conn, ctx, meeting_id, items));
  for (const auto& [item, known] : items)
    if (!item->hash.empty()) written.hashes.push_back(item->hash);
  return Outcome{std::move(written)};
}

}  // namespace qarn_core::importer::apply
