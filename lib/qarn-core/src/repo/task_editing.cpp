// Writing tasks by hand or by an agent: the cleaning rules every written
// task passes, the reference checks, and create, update, remove and reorder.
// The repeat day (the day of the month a monthly rule aims at) is written
// whenever the due date is, so a task due on the 31st keeps aiming at the
// 31st through short months.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <tuple>

#include "qarn_core/db/json_text.hpp"
#include "qarn_core/library/ulid.hpp"
#include "qarn_core/repo/follow_up_owner.hpp"
#include "qarn_core/repo/tasks.hpp"
#include "qarn_core/text/text.hpp"
#include "qarn_core/text/unicode.hpp"
#include "qarn_support/utf8.hpp"
#include "qarn_core/time/clock.hpp"
#include "repo/task_not_found.hpp"

namespace qarn_core::repo {
namespace {

constexpr std::string_view kNeedsText = "a task needs text";
constexpr std::string_view kTextTooLong = "a task can be at most {} characters";
constexpr std::string_view kNotesTooLong = "notes can be at most {} characters";
constexpr std::string_view kLabelControl = "a label holds a control character";
constexpr std::string_view kLabelTooLong = "a label can be at most {} characters";
constexpr std::string_view kTooManyLabels = "at most {} labels";
constexpr std::string_view kBadPriority = "priority is 1 to 4";
constexpr std::string_view kUnknownRepeat = "unknown repeat";
constexpr std::string_view kNoSuch = "no {} {}";

Result<void> check_priority(std::uint8_t priority) {
  if (priority < 1 || priority > 4) return fail(Error::invalid(std::string(kBadPriority)));
  return {};
}

Result<void> check_rule(const std::optional<Recurrence>& rule) {
  if (rule && !rule->is_known()) return fail(Error::invalid(std::string(kUnknownRepeat)));
  return {};
}

std::string_view strip_label(std::string_view label) {
  std::string_view s = trim(label);
  while (s.starts_with('#')) s.remove_prefix(1);
  return trim(s);
}

std::optional<std::uint32_t> repeat_day_of(const std::optional<Due>& due) {
  if (!due) return std::nullopt;
  return tasks::due_day(due->at);
}

// The two due columns: the instant (NULL without a due date) and the
// all-day flag (0 without one).
std::optional<std::int64_t> due_at_of(const std::optional<Due>& due) {
  if (!due) return std::nullopt;
  return due->at;
}
bool all_day_of(const std::optional<Due>& due) { return due && due->all_day; }

std::optional<std::string> rule_text(const std::optional<Recurrence>& rule) {
  if (!rule) return std::nullopt;
  return std::string(rule->text());
}

Result<void> check_people_and_collection(Conn& conn, const std::optional<std::string>& owner,
                                         const std::optional<std::string>& for_person,
                                         const std::optional<std::string>& collection) {
  QARN_CHECK(tasks::check_exists(conn, "people", owner, "person"));
  QARN_CHECK(tasks::check_exists(conn, "people", for_person, "person"));
  return tasks::check_exists(conn, "collections", collection, "collection");
}

// The fields an edit can change; a patch that leaves all of them equal is no
// change at all.
auto editable(const Task& t) {
  return std::tie(t.text, t.notes, t.due, t.priority, t.owner_person_id, t.for_person_id, t.collection_id, t.labels,
                  t.recurrence);
}

template <class T>
void merge(std::optional<T>& stored, const Patch<T>& patch) {
  if (patch) stored = *patch;
}

// The patch's checks, before the task is looked up, so that their messages
// come before a not-found answer.
struct CleanPatch {
  std::optional<std::string> text;
  Patch<std::string> notes;
  std::optional<std::vector<std::string>> labels;
};

Result<CleanPatch> clean_patch(const TaskPatch& patch) {
  CleanPatch out;
  if (patch.text) out.text = QARN_TRY(tasks::clean_text(*patch.text));
  if (patch.notes) out.notes = QARN_TRY(tasks::clean_notes(*patch.notes));
  if (patch.priority) QARN_CHECK(check_priority(*patch.priority));
  if (patch.labels) out.labels = QARN_TRY(tasks::clean_labels(*patch.labels));
  if (patch.recurrence) QARN_CHECK(check_rule(*patch.recurrence));
  return out;
}

}  // namespace

namespace tasks {

Result<std::string> clean_text(std::string_view text) {
  const std::string line = clean_line(text);
  std::string_view s = trim(line);
  if (s.empty()) return fail(Error::invalid(std::string(kNeedsText)));
  if (char_count(s) > kMaxTextChars)
    return fail(Error::invalid(fmt::format(fmt::runtime(kTextTooLong), kMaxTextChars)));
  return std::string(s);
}

Result<std::optional<std::string>> clean_notes(const std::optional<std::string>& notes) {
  if (!notes) return std::nullopt;
  const std::string lines = clean_lines(*notes);
  std::string_view s = trim(lines);
  if (s.empty()) return std::nullopt;
  if (char_count(s) > kMaxNotesChars)
    return fail(Error::invalid(fmt::format(fmt::runtime(kNotesTooLong), kMaxNotesChars)));
  return std::string(s);
}

Result<std::vector<std::string>> clean_labels(const std::vector<std::string>& labels) {
  std::vector<std::string> kept;
  std::vector<std::string> kept_keys;
  for (const auto& label : labels) {
    std::string_view s = strip_label(label);
    if (s.empty()) continue;
    if (qarn_support::holds_control(s)) return fail(Error::invalid(std::string(kLabelControl)));
    if (char_count(s) > kMaxLabelChars)
      return fail(Error::invalid(fmt::format(fmt::runtime(kLabelTooLong), kMaxLabelChars)));
    std::string key = unicode_lower(s);
    if (std::ranges::find(kept_keys, key) != kept_keys.end()) continue;
    kept_keys.push_back(std::move(key));
    kept.emplace_back(s);
  }
  if (kept.size() > kMaxLabels) return fail(Error::invalid(fmt::format(fmt::runtime(kTooManyLabels), kMaxLabels)));
  return kept;
}

std::optional<std::string> labels_json(const std::vector<std::string>& labels) {
  if (labels.empty()) return std::nullopt;
  return to_json_string_array(labels);
}

std::string label_key(std::string_view label) { return unicode_lower(strip_label(label)); }

Result<void> check_exists(Conn& conn, std::string_view table, const std::optional<std::string>& id,
                          std::string_view what) {
  if (!id) return {};
  // The table name is spliced into the statement, so only a plain name may
  // come in; ids are always bound.
  bool plain = !table.empty() && std::ranges::all_of(table, [](char c) {
    return std::islower(static_cast<unsigned char>(c)) || c == '_';
  });
  if (!plain) return fail(Error::invalid(fmt::format("not a table name: {}", table)));
  bool found = QARN_TRY(conn.query_int64(fmt::format("SELECT EXISTS(SELECT 1 FROM {} WHERE id = ?1)", table), {*id}));
  if (!found) return fail(Error::invalid(fmt::format(fmt::runtime(kNoSuch), what, *id)));
  return {};
}

}  // namespace tasks

Result<Task> TaskRepo::create(const NewTask& task) const {
  auto text = QARN_TRY(tasks::clean_text(task.text));
  auto notes = QARN_TRY(tasks::clean_notes(task.notes));
  QARN_CHECK(check_priority(task.priority));
  auto labels = tasks::labels_json(QARN_TRY(tasks::clean_labels(task.labels)));
  QARN_CHECK(check_rule(task.recurrence));
  std::string id = new_id();
  std::int64_t now = now_ms();

  QARN_CHECK(db_.with_tx([&](Conn& conn) -> Result<void> {
    QARN_CHECK(check_people_and_collection(conn, task.owner_person_id, task.for_person_id, task.collection_id));
    QARN_CHECK(conn.execute(
        "INSERT INTO follow_ups (id, meeting_id, text, notes, owner_person_id, for_person_id, due_at, due_all_day, "
        "source_ms, state, priority, collection_id, labels, recurrence, created_by, created_at, updated_at, "
        "repeat_day) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 'open', ?10, ?11, ?12, ?13, ?14, ?15, ?15, ?16)",
        {id, task.meeting_id, text, notes, task.owner_person_id, task.for_person_id, due_at_of(task.due),
         all_day_of(task.due), task.source_ms, task.priority, task.collection_id, labels, rule_text(task.recurrence),
         task.created_by, now, repeat_day_of(task.due)}));
    return {};
  }));
  auto stored = QARN_TRY(get(id));
  if (!stored) return fail(task_not_found(id));
  return std::move(*stored);
}

Result<Task> TaskRepo::update(const std::string& id, const TaskPatch& patch) const {
  auto clean = QARN_TRY(clean_patch(patch));
  return db_.with_tx([&](Conn& conn) -> Result<Task> {
    auto found = QARN_TRY(get_in(conn, id));
    if (!found) return fail(task_not_found(id));
    const Task& stored = *found;
    // A cleared reference is never looked up, only a new value.
    auto set_value = [](const Patch<std::string>& p) { return p ? *p : std::nullopt; };
    QARN_CHECK(check_people_and_collection(conn, set_value(patch.owner_person_id), set_value(patch.for_person_id),
                                           set_value(patch.collection_id)));

    Task merged = stored;
    if (clean.text) merged.text = *clean.text;
    merge(merged.notes, clean.notes);
    merge(merged.due, patch.due);
    if (patch.priority) merged.priority = *patch.priority;
    merge(merged.owner_person_id, patch.owner_person_id);
    merge(merged.for_person_id, patch.for_person_id);
    merge(merged.collection_id, patch.collection_id);
    if (clean.labels) merged.labels = *clean.labels;
    merge(merged.recurrence, patch.recurrence);

    // A changed due date always differs from the stored one, so the repeat
    // day (rewritten only then) needs no comparison of its own. Nothing to
    // change writes nothing: updated_at stays, and sync records no change.
    bool due_changed = patch.due && *patch.due != stored.due;
    // An owner chosen or cleared by hand takes the place of the name an
    // imported note gave, so clearing it makes the task the user's.
    // Only a name the task showed makes the edit a change.
    bool drops_name = false;
    if (patch.owner_person_id) drops_name = QARN_TRY(follow_up_owner::chosen_by_hand(conn, id)) && stored.owner_name;
    if (editable(merged) == editable(stored) && !drops_name) return stored;

    QARN_CHECK(conn.execute(
        "UPDATE follow_ups SET text = ?2, notes = ?3, due_at = ?4, due_all_day = ?5, priority = ?6, "
        "owner_person_id = ?7, for_person_id = ?8, collection_id = ?9, labels = ?10, recurrence = ?11, "
        "updated_at = ?12, repeat_day = CASE WHEN ?13 THEN ?14 ELSE repeat_day END WHERE id = ?1",
        {id, merged.text, merged.notes, due_at_of(merged.due), all_day_of(merged.due), merged.priority,
         merged.owner_person_id, merged.for_person_id, merged.collection_id, tasks::labels_json(merged.labels),
         rule_text(merged.recurrence), now_ms(), due_changed, repeat_day_of(merged.due)}));
    auto updated = QARN_TRY(get_in(conn, id));
    if (!updated) return fail(task_not_found(id));
    return std::move(*updated);
  });
}

Result<bool> TaskRepo::remove(const std::string& id) const {
  auto gone =
      QARN_TRY(db_.with_conn([&](Conn& conn) { return conn.execute("DELETE FROM follow_ups WHERE id = ?1", {id}); }));
  return gone > 0;
}

Result<std::int64_t> TaskRepo::reorder(const std::vector<std::string>& ids) const {
  std::int64_t now = now_ms();
  return db_.with_tx([&](Conn& conn) -> Result<std::int64_t> {
    std::int64_t changed = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      changed += QARN_TRY(conn.execute("UPDATE follow_ups SET sort_order = ?2, updated_at = ?3 WHERE id = ?1",
                                       {ids[i], static_cast<double>(i), now}));
    }
    return changed;
  });
}

}  // namespace qarn_core::repo
