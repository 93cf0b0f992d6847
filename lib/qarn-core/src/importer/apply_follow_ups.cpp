// A note's action items as follow-ups of its meeting, kept in step with what
// earlier imports of the same note made, and the finished hand-off row that
// keeps the hand-off subsystem from filing an imported meeting again.
#include <algorithm>

#include "importer/apply_steps.hpp"
#include "qarn_core/repo/agents.hpp"
#include "qarn_core/text/unicode.hpp"
#include "qarn_support/text.hpp"

namespace qarn_core::importer::apply {
namespace {

using qarn_support::trim;

// Follow-ups the import made carry the creator the hand-off rows it
// finishes carry as their completer.
constexpr std::string_view kImportCreator = qarn_core::repo::kImportCompleter;
constexpr std::string_view kOpen = "open";
constexpr std::string_view kDone = "done";

struct Earlier {
  std::string id;
  std::string text;
  std::string state;
  bool edited = false;  // changed by the person since the import made it
};

Result<std::vector<Earlier>> earlier_follow_ups(Conn& conn, const std::string& meeting_id) {
  return conn.query_all(
      "SELECT id, text, state, ifnull(updated_at, 0) > ifnull(created_at, 0) FROM follow_ups "
      "WHERE meeting_id = ?1 AND created_by = ?2 ORDER BY created_at, id",
      {meeting_id, kImportCreator},
      [](const Row& row) { return Earlier{row.text(0), row.text(1), row.text(2), row.boolean(3)}; });
}

Result<void> add_follow_up(Conn& conn, const Ctx& ctx, const std::string& meeting_id, std::string_view text,
                           const qarn_import::ActionItem& item) {
  const std::string id = ctx.fresh_id();
  std::optional<std::string> owner;
  if (item.owner && std::holds_alternative<qarn_import::Me>(*item.owner)) owner = ctx.options->owner_person_id;
  std::optional<std::int64_t> completed;
  if (item.done) completed = ctx.now;
  QARN_CHECK(conn.execute(
      "INSERT INTO follow_ups (id, meeting_id, text, owner_person_id, state, created_by, created_at, updated_at, "
      "completed_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7, ?8)",
      {id, meeting_id, text, owner, item.done ? kDone : kOpen, kImportCreator, ctx.now, completed}));
  const auto* named = item.owner ? std::get_if<qarn_import::Named>(&*item.owner) : nullptr;
  const std::string names = named ? clean_line(named->names) : std::string();
  if (!trim(names).empty())
    QARN_CHECK(conn.execute("INSERT INTO follow_up_owner_names (follow_up_id, name) VALUES (?1, ?2)",
                            {id, trim(names)}));
  return {};
}

}  // namespace

// An item still in the note keeps its follow-up and whatever the person
// changed in it, except that an item ticked off in the note closes it. An
// item gone from the note takes its follow-up along unless the person
// edited it or it is done. A follow-up whose text the person changed no
// longer matches its item, so the item is written again beside it.
Result<std::uint64_t> write_follow_ups(Conn& conn, const Ctx& ctx, const std::string& meeting_id,
                                       const qarn_import::Note& note) {
  auto earlier = QARN_TRY(earlier_follow_ups(conn, meeting_id));
  std::uint64_t count = 0;
  for (const auto& item : note.action_items) {
    const std::string line = clean_line(item.text);
    const std::string_view text = trim(line);
    if (text.empty()) continue;
    ++count;
    const auto match = std::ranges::find(earlier, text, &Earlier::text);
    if (match == earlier.end()) {
      QARN_CHECK(add_follow_up(conn, ctx, meeting_id, text, item));
      continue;
    }
    if (item.done && match->state == kOpen)
      QARN_CHECK(conn.execute("UPDATE follow_ups SET state = 'done', completed_at = ?2, updated_at = ?2 WHERE id = ?1",
                              {match->id, ctx.now}));
    earlier.erase(match);
  }
  for (const auto& left : earlier)
    if (left.state == kOpen && !left.edited)
      QARN_CHECK(conn.execute("DELETE FROM follow_ups WHERE id = ?1", {left.id}));
  return count;
}

// Under the key the hand-off subsystem files a ready meeting with, so the
// imported meeting is never handed off; one that has its row keeps it.
Result<void> write_handoff(Conn& conn, const Ctx& ctx, const std::string& meeting_id) {
  std::optional<std::string_view> agent;
  if (const auto name = trim(ctx.options->agent_name); !name.empty()) agent = name;
  QARN_CHECK(conn.execute(
      "INSERT INTO handoff_jobs (id, meeting_id, kind, agent_name, executor, state, ready_at, payload, created_at, "
      "updated_at, completed_by, dedup_key) VALUES (?1, ?2, 'handoff', ?3, ?4, 'done', ?5, ?6, ?5, ?5, ?7, ?8) "
      "ON CONFLICT DO NOTHING",
      {ctx.fresh_id(), meeting_id, agent, ctx.executor, ctx.now, repo::kImportHandoffPayload, kImportCreator,
       "handoff:" + meeting_id}));
  return {};
}

}  // namespace qarn_core::importer::apply
