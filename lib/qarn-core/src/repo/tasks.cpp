// Task records and the read side of the task repository: one task, the
// filtered list, a person's open commitments and the labels in use.
#include "qarn_core/repo/tasks.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "qarn_core/repo/follow_up_owner.hpp"
#include "qarn_core/text/text.hpp"
#include "qarn_core/text/unicode.hpp"
#include "repo/label_tally.hpp"

namespace qarn_core::repo {
namespace {

// A task is waiting on somebody when its owner is a person of the library
// other than the user, or when it has no owner person but an imported note
// named one (no person is made for a name read from a file); `{}` is the
// imported name as the owner rule reads it.
constexpr std::string_view kWaiting = "((o.id IS NOT NULL AND o.is_owner = 0) OR ({}) IS NOT NULL)";

// Every read of tasks: columns in the order of the record's fields; `{0}`
// is whether the task is waiting, `{1}` the imported owner name and `{2}`
// its join.
constexpr std::string_view kSelect =
    "SELECT f.id, f.meeting_id, f.text, f.notes, f.owner_person_id, f.for_person_id, f.due_at, f.due_all_day, "
    "f.source_ms, f.state, f.priority, f.collection_id, m.collection_id, f.labels, f.recurrence, "
    "f.completed_at, f.sort_order, f.external_ref, f.created_by, f.created_at, f.updated_at, {0}, {1} "
    "FROM follow_ups f LEFT JOIN people o ON o.id = f.owner_person_id LEFT JOIN meetings m ON m.id = f.meeting_id "
    "{2}";

std::string waiting() { return fmt::format(fmt::runtime(kWaiting), follow_up_owner::kImportedName); }

// Who is waiting on whom is worked out on every read, so the same
// expression serves the select list and the kind filters.
std::string kind_expr() { return fmt::format("(CASE WHEN {} THEN 'waiting' ELSE 'mine' END)", waiting()); }

// Open tasks first, dated before undated, earliest due first; closed tasks
// most recently closed first; then manual order, priority, age and id.
constexpr std::string_view kListOrder =
    " ORDER BY (f.state <> 'open'), CASE WHEN f.state = 'open' THEN (f.due_at IS NULL) ELSE 0 END, "
    "CASE WHEN f.state = 'open' THEN f.due_at ELSE -COALESCE(f.completed_at, f.updated_at, f.created_at, 0) END, "
    "f.sort_order IS NULL, f.sort_order, f.priority, f.created_at, f.id";

std::uint8_t clamp_priority(std::int64_t stored) {
  return static_cast<std::uint8_t>(std::clamp<std::int64_t>(stored, 1, 4));
}

Task read_task(const Row& r) {
  Task t;
  t.id = r.text(0);
  t.meeting_id = r.opt_text(1);
  t.text = r.text(2);
  t.notes = r.opt_text(3);
  t.owner_person_id = r.opt_text(4);
  t.for_person_id = r.opt_text(5);
  if (auto at = r.opt_int64(6)) t.due = Due{*at, r.int64(7) != 0};
  t.source_ms = r.opt_int64(8);
  t.state = FollowUpState::from_text(r.text(9));
  t.priority = clamp_priority(r.int64(10));
  t.collection_id = r.opt_text(11);
  t.meeting_collection_id = r.opt_text(12);
  t.labels = stored_labels(r.opt_text(13));
  if (auto rule = r.opt_text(14)) t.recurrence = Recurrence::from_text(*rule);
  t.completed_at = r.opt_int64(15);
  t.sort_order = r.opt_real(16);
  t.external_ref = r.opt_text(17);
  t.created_by = r.opt_text(18);
  t.created_at = r.opt_int64(19);
  t.updated_at = r.opt_int64(20);
  t.kind = r.int64(21) != 0 ? TaskKind::Waiting : TaskKind::Mine;
  t.owner_name = r.opt_text(22);
  return t;
}

std::string select_tasks(std::string_view tail) {
  return fmt::format("{} {}",
                     fmt::format(fmt::runtime(kSelect), waiting(), follow_up_owner::kImportedName,
                                 follow_up_owner::kImportedNameJoin),
                     tail);
}

// ",open,done," for instr(): every state wrapped in commas so that one state
// never matches inside another.
std::optional<std::string> state_list(const std::vector<FollowUpState>& states) {
  if (states.empty()) return std::nullopt;
  std::string list = ",";
  for (const auto& s : states) fmt::format_to(std::back_inserter(list), "{},", s.text());
  return list;
}

// LIKE pattern text with its own wildcards escaped, so a search for 50%
// finds "50%" and not "500".
std::optional<std::string> like_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view trimmed = trim(*text);
  if (trimmed.empty()) return std::nullopt;
  std::string escaped;
  for (char c : trimmed) {
    if (c == '%' || c == '_' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// The label filter: trimmed and its leading '#' signs removed, but not
// trimmed again, so "# urgent" looks for " urgent" and finds nothing.
std::string label_filter_key(std::string_view label) {
  std::string_view s = trim(label);
  while (s.starts_with('#')) s.remove_prefix(1);
  return unicode_lower(s);
}

bool carries_label(const Task& task, const std::string& key) {
  return std::ranges::any_of(task.labels, [&](const std::string& l) { return unicode_lower(l) == key; });
}

}  // namespace

std::string_view task_kind_text(TaskKind kind) { return kind == TaskKind::Waiting ? "waiting" : "mine"; }

Result<std::optional<Task>> TaskRepo::get(const std::string& id) const {
  return db_.with_conn([&](Conn& conn) { return get_in(conn, id); });
}

Result<std::optional<Task>> TaskRepo::get_in(Conn& conn, const std::string& id) {
  return conn.query_opt(select_tasks("WHERE f.id = ?1"), {id}, read_task);
}

Result<std::vector<Task>> TaskRepo::list(const TaskQuery& q) const {
  std::string label_key;
  if (q.label) label_key = label_filter_key(*q.label);
  std::optional<std::string> kind;
  if (q.kind) kind = std::string(task_kind_text(*q.kind));
  std::optional<std::int64_t> undated;
  if (q.undated) undated = *q.undated ? 1 : 0;

  // Every absent filter binds NULL, which makes its condition true.
  std::string sql = select_tasks(fmt::format(
      "WHERE (?1 IS NULL OR instr(?1, ',' || f.state || ',') > 0) "
      "AND (?2 IS NULL OR f.due_at < ?2) "
      "AND (?3 IS NULL OR f.due_at >= ?3) "
      "AND (?4 IS NULL OR (f.due_at IS NULL) = ?4) "
      "AND (?5 IS NULL OR f.meeting_id = ?5) "
      "AND (?6 IS NULL OR f.owner_person_id = ?6 OR f.for_person_id = ?6) "
      "AND (?7 IS NULL OR {} = ?7) "
      "AND (?8 IS NULL OR COALESCE(f.collection_id, m.collection_id) = ?8) "
      "AND (?9 IS NULL OR f.state = 'open' OR COALESCE(f.completed_at, f.updated_at, f.created_at, 0) >= ?9) "
      "AND (?10 IS NULL OR f.text LIKE '%' || ?10 || '%' ESCAPE '\\' "
      "OR f.notes LIKE '%' || ?10 || '%' ESCAPE '\\'){}",
      kind_expr(), kListOrder));
  auto found = QARN_TRY(db_.with_conn([&](Conn& conn) {
    return conn.query_all(sql,
                          {state_list(q.states), q.due_before, q.due_from, undated, q.meeting_id, q.person_id, kind,
                           q.collection_id, q.closed_since, like_text(q.text)},
                          read_task);
  }));
  // Labels live in a JSON column and compare by full Unicode lower-casing,
  // which SQLite's lower() does not do, so they are filtered here.
  if (!label_key.empty()) std::erase_if(found, [&](const Task& t) { return !carries_label(t, label_key); });
  if (q.limit && found.size() > *q.limit) found.resize(*q.limit);
  return found;
}

Result<std::pair<std::vector<Task>, std::vector<Task>>> TaskRepo::for_person(const std::string& person_id) const {
  auto open_tasks_by = [&](Conn& conn, std::string_view column, TaskKind kind) {
    return conn.query_all(select_tasks(fmt::format("WHERE f.state = 'open' AND f.{} = ?1 AND {} = ?2 AND NOT EXISTS "
                                                   "(SELECT 1 FROM people me WHERE me.id = ?1 AND me.is_owner <> 0){}",
                                                   column, kind_expr(), kListOrder)),
                          {person_id, task_kind_text(kind)}, read_task);
  };
  return db_.with_conn([&](Conn& conn) -> Result<std::pair<std::vector<Task>, std::vector<Task>>> {
    auto owed_to_user = QARN_TRY(open_tasks_by(conn, "owner_person_id", TaskKind::Waiting));
    auto owed_by_user = QARN_TRY(open_tasks_by(conn, "for_person_id", TaskKind::Mine));
    return std::pair(std::move(owed_to_user), std::move(owed_by_user));
  });
}

Result<std::vector<LabelCount>> TaskRepo::labels() const {
  LabelTally tally;
  QARN_CHECK(db_.with_conn([&](Conn& conn) {
    return conn.each("SELECT labels, state FROM follow_ups WHERE labels IS NOT NULL", {}, [&](const Row& r) {
      // A label carried only by closed tasks is still listed, with 0.
      bool open = r.text(1) == "open";
      for (const auto& label : stored_labels(r.opt_text(0))) tally.add(label, open ? 1 : 0);
    });
  }));
  return tally.most_used_first();
}

}  // namespace qarn_core::repo
