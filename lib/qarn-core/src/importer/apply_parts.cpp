// What a written meeting's imported files hold: the file's transcript (the
// meeting's own for a text-only meeting, kept aside beside audio that the
// pipeline transcribes), the import receipt, the note's follow-ups, the
// finished hand-off row and the people names met in the files.
#include <algorithm>

#include <fmt/format.h>

#include "importer/apply_steps.hpp"
#include "qarn_core/db/json_text.hpp"
#include "qarn_core/repo/transcript.hpp"
#include "qarn_core/text/unicode.hpp"
#include "qarn_import/labels.hpp"
#include "qarn_support/text.hpp"

namespace qarn_core::importer::apply {
namespace {

using qarn_support::trim;

constexpr std::string_view kLabelState = "from_transcript";

// One transcript row as stored: trimmed text without control characters
// (its lines kept), never empty, a speaker label on one line, and times that
// never run backwards.
struct TextRow {
  std::string text;
  std::optional<std::string> speaker;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
};

// A turn without a start follows the one before it.
std::vector<TextRow> rows_of(const std::vector<qarn_import::TranscriptTurn>& turns) {
  std::vector<TextRow> rows;
  std::int64_t position = 0;
  for (const auto& turn : turns) {
    const std::string plain = clean_lines(turn.text);
    const std::string_view text = trim(plain);
    if (text.empty()) continue;
    TextRow row;
    row.text = std::string(text);
    row.start_ms = turn.start_ms ? std::max<std::int64_t>(*turn.start_ms, 0) : position;
    row.end_ms = turn.end_ms ? std::max(*turn.end_ms, row.start_ms) : row.start_ms;
    const std::string speaker = turn.speaker ? clean_line(*turn.speaker) : std::string();
    if (!trim(speaker).empty()) row.speaker = std::string(trim(speaker));
    position = row.end_ms;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<std::string> labels_of(const std::vector<TextRow>& rows) {
  std::vector<std::string> labels;
  for (const auto& row : rows)
    if (row.speaker && std::ranges::find(labels, *row.speaker) == labels.end()) labels.push_back(*row.speaker);
  return labels;
}

// Attendee names on one line each, blank ones left out.
std::vector<std::string> clean_names(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& name : names) {
    const std::string line = clean_line(name);
    if (!trim(line).empty()) out.emplace_back(trim(line));
  }
  return out;
}

std::string speaker_key(std::size_t label_index) { return fmt::format("imp:{}", label_index); }

Result<void> clear_transcript(Conn& conn, const std::string& meeting_id) {
  QARN_CHECK(repo::TranscriptRepo::replace_in(conn, meeting_id, {}, {}));
  QARN_CHECK(conn.execute("DELETE FROM imported_speaker_labels WHERE meeting_id = ?1", {meeting_id}));
  return {};
}

Result<std::uint64_t> keep_aside(Conn& conn, const std::string& meeting_id, const std::vector<TextRow>& rows) {
  std::int64_t idx = 0;
  for (const auto& row : rows)
    QARN_CHECK(conn.execute(
        "INSERT INTO imported_turns (meeting_id, idx, speaker, start_ms, end_ms, text) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        {meeting_id, idx++, row.speaker, row.start_ms, row.end_ms, row.text}));
  return rows.size();
}

// Turn ids ascend in row order: turns that start together are read back by
// id, so random ids would shuffle an untimed transcript.
std::vector<std::string> ascending_ids(const Ctx& ctx, std::size_t n) {
  std::vector<std::string> ids;
  ids.reserve(n);
  for (std::size_t i = 0; i < n; ++i) ids.push_back(ctx.fresh_id());
  std::ranges::sort(ids);
  return ids;
}

Result<std::uint64_t> write_text_turns(Conn& conn, const Ctx& ctx, const std::string& meeting_id,
                                       const std::vector<TextRow>& rows, const std::vector<std::string>& labels) {
  const auto ids = ascending_ids(ctx, rows.size());
  std::vector<repo::Turn> turns;
  turns.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    std::optional<std::string> key;
    if (row.speaker)
      key = speaker_key(static_cast<std::size_t>(std::ranges::find(labels, *row.speaker) - labels.begin()));
    turns.push_back({ids[i], repo::TrackKind::Mixed, std::move(key), row.start_ms, row.end_ms, row.text});
  }
  QARN_CHECK(repo::TranscriptRepo::replace_in(conn, meeting_id, {}, turns));
  QARN_CHECK(conn.execute("DELETE FROM imported_speaker_labels WHERE meeting_id = ?1", {meeting_id}));
  for (std::size_t i = 0; i < labels.size(); ++i)
    QARN_CHECK(conn.execute(
        "INSERT INTO imported_speaker_labels (meeting_id, speaker_key, label, state) VALUES (?1, ?2, ?3, ?4)",
        {meeting_id, speaker_key(i), labels[i], kLabelState}));
  return turns.size();
}

// Text turns of a meeting that now gets audio move aside, in start order,
// with their labels; `turns` is left to the pipeline.
Result<std::uint64_t> move_text_turns_aside(Conn& conn, const std::string& meeting_id) {
  if (!QARN_TRY(conn.query_int64("SELECT EXISTS(SELECT 1 FROM turns WHERE meeting_id = ?1)", {meeting_id})))
    return 0;
  QARN_CHECK(conn.execute("DELETE FROM imported_turns WHERE meeting_id = ?1", {meeting_id}));
  const auto moved = QARN_TRY(conn.execute(
      "INSERT INTO imported_turns (meeting_id, idx, speaker, start_ms, end_ms, text) "
      "SELECT t.meeting_id, ROW_NUMBER() OVER (ORDER BY t.start_ms, t.id) - 1, l.label, t.start_ms, t.end_ms, "
      "t.text FROM turns t LEFT JOIN imported_speaker_labels l "
      "ON l.meeting_id = t.meeting_id AND l.speaker_key = t.speaker_key WHERE t.meeting_id = ?1",
      {meeting_id}));
  QARN_CHECK(clear_transcript(conn, meeting_id));
  return static_cast<std::uint64_t>(moved);
}

Result<void> write_transcript(Conn& conn, const Ctx& ctx, const std::string& meeting_id, const Content& content,
                              const PartFlags& flags, const std::vector<TextRow>& rows, Written& written) {
  if (!content.transcript) {
    if (flags.audio_arrived) written.imported_turns = QARN_TRY(move_text_turns_aside(conn, meeting_id));
    return {};
  }
  QARN_CHECK(conn.execute("DELETE FROM imported_turns WHERE meeting_id = ?1", {meeting_id}));
  if (!flags.audio_owns_turns) {
    written.turns = QARN_TRY(write_text_turns(conn, ctx, meeting_id, rows, labels_of(rows)));
    return {};
  }
  written.imported_turns = QARN_TRY(keep_aside(conn, meeting_id, rows));
  if (flags.audio_arrived) QARN_CHECK(clear_transcript(conn, meeting_id));
  return {};
}

// A receipt written before keeps its kind, text and plan key when the
// meeting also holds files of other imports; the attendees change only with
// a note, the timing only with a transcript.
Result<void> write_receipt(Conn& conn, const Ctx& ctx, const pair::PlannedMeeting& planned,
                           const std::string& meeting_id, const Content& content, const PartFlags& flags) {
  std::optional<std::string> attendees;
  if (content.note && !content.note->attendees.empty())
    attendees = to_json_string_array(clean_names(content.note->attendees));
  std::optional<std::string_view> timing;
  if (content.transcript) timing = content.transcript->timed ? "exact" : "estimated";
  QARN_CHECK(conn.execute(
      "INSERT INTO meeting_imports (meeting_id, kind, receipt, attendees, timing, plan_key, imported_at) "
      "VALUES (?1, ?2, ?3, ?4, COALESCE(?5, 'exact'), ?6, ?7) ON CONFLICT (meeting_id) DO UPDATE SET "
      "kind = CASE WHEN ?8 THEN kind ELSE excluded.kind END, "
      "receipt = CASE WHEN ?8 THEN receipt ELSE excluded.receipt END, "
      "plan_key = CASE WHEN ?8 THEN plan_key ELSE excluded.plan_key END, "
      "attendees = CASE WHEN ?9 THEN excluded.attendees ELSE attendees END, "
      "timing = COALESCE(?5, timing), imported_at = excluded.imported_at",
      {meeting_id, pair::kind_name(planned.kind), planned.receipt, attendees, timing, planned.key, ctx.now,
       flags.has_other_imports, content.note != nullptr}));
  return {};
}

// Speaker labels, attendees and named owners, each person once: anonymous
// labels ("Speaker 2") name nobody, and case and spacing do not matter.
std::vector<std::string> people_names(const std::vector<std::string>& labels, const qarn_import::Note* note) {
  std::vector<std::string_view> met(labels.begin(), labels.end());
  if (note) {
    met.insert(met.end(), note->attendees.begin(), note->attendees.end());
    for (const auto& item : note->action_items)
      if (const auto* named = item.owner ? std::get_if<qarn_import::Named>(&*item.owner) : nullptr)
        met.push_back(named->names);
  }
  std::vector<std::string> names;
  for (const auto name : met) {
    if (qarn_import::labels::is_cluster_label(name)) continue;
    const std::string line = clean_line(name);
    std::string joined;
    for (const auto word : qarn_support::split_space(line)) {
      if (!joined.empty()) joined += ' ';
      joined += word;
    }
    std::string normal = unicode_lower(joined);
    if (!normal.empty() && std::ranges::find(names, normal) == names.end()) names.push_back(std::move(normal));
  }
  return names;
}

}  // namespace

Result<Written> write_parts(Conn& conn, const Ctx& ctx, const pair::PlannedMeeting& planned,
                            const std::string& meeting_id, const Content& content, const PartFlags& flags) {
  Written written;
  std::vector<TextRow> rows;
  if (content.transcript) rows = rows_of(content.turns);
  QARN_CHECK(write_transcript(conn, ctx, meeting_id, content, flags, rows, written));
  QARN_CHECK(write_receipt(conn, ctx, planned, meeting_id, content, flags));
  if (content.note) written.follow_ups = QARN_TRY(write_follow_ups(conn, ctx, meeting_id, *content.note));
  QARN_CHECK(write_handoff(conn, ctx, meeting_id));
  written.names = people_names(labels_of(rows), content.note);
  return written;
}

}  // namespace qarn_core::importer::apply
