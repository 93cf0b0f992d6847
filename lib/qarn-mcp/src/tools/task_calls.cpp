// The task tools' calls: each argument checked in the documented order, the
// first failure answered, then one store operation.
#include "qarn_core/repo/tasks.hpp"
#include "qarn_core/text/text.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_mcp/tools/args.hpp"
#include "qarn_mcp/tools/result.hpp"
#include "qarn_mcp/tools/tasks.hpp"

namespace qarn_mcp::tools::tasks {
namespace {

namespace st = store::tasks;
using st::FollowUpState;
using st::Patch;

constexpr std::size_t kNotesChars = qarn_core::repo::tasks::kMaxNotesChars;
constexpr std::size_t kIdChars = 128;
constexpr std::uint64_t kDefaultLimit = 50;

bool blank(const std::optional<std::string>& value) { return !value || qarn_core::trim(*value).empty(); }

std::optional<st::TaskView> view_named(std::string_view name) {
  if (name == "today") return st::TaskView::Today;
  if (name == "upcoming") return st::TaskView::Upcoming;
  if (name == "inbox") return st::TaskView::Inbox;
  if (name == "waiting") return st::TaskView::Waiting;
  if (name == "done") return st::TaskView::Done;
  return std::nullopt;
}

// open, done or dropped: the states a task can be set to.
std::optional<FollowUpState> state_named(std::string_view name) {
  for (FollowUpState state : {FollowUpState::Open, FollowUpState::Done, FollowUpState::Dropped})
    if (state.text() == name) return state;
  return std::nullopt;
}

Result<st::TaskFilter> filter_of(const ListArgs& args) {
  st::TaskFilter filter;
  if (!blank(args.view)) {
    filter.view = view_named(qarn_core::trim(*args.view));
    if (!filter.view) return std::unexpected(bad("view must be today, upcoming, inbox, waiting or done."));
  }
  if (filter.view && !blank(args.state))
    return std::unexpected(bad(
        "Give view or state, not both. A view picks its own tasks (done, for example, is the closed ones)."));
  filter.states = {FollowUpState::Open};
  if (!blank(args.state)) {
    const std::string_view state = qarn_core::trim(*args.state);
    if (state == "all") {
      filter.states.clear();
    } else {
      auto named = state_named(state);
      if (!named) return std::unexpected(bad("state must be open, done, dropped or all."));
      filter.states = {*named};
    }
  }
  filter.person = QARN_TRY(opt_text("person", args.person, kNameChars));
  if (args.meeting_id) filter.meeting_id = QARN_TRY(text("meeting_id", *args.meeting_id, kIdChars));
  filter.collection = QARN_TRY(opt_text("collection", args.collection, kNameChars));
  filter.label = QARN_TRY(opt_text("label", args.label, kNameChars));
  filter.text = QARN_TRY(opt_text("text", args.text, kNameChars));
  filter.limit = static_cast<std::uint32_t>(QARN_TRY(limit(args.limit, kDefaultLimit)));
  return filter;
}

Result<> list(const store::McpStore& store, const nlohmann::json& arguments) {
  auto args = QARN_TRY(parse<ListArgs>("list_tasks", arguments));
  auto filter = QARN_TRY(filter_of(args));
  auto listed = QARN_TRY(store.list_tasks(filter));
  return to_json(listed);
}

Result<st::TaskInput> input_of(const CreateArgs& args) {
  st::TaskInput input;
  if (!blank(args.due))
    input.due = QARN_TRY(due(*args.due, args.due_all_day));
  else if (args.due_all_day)
    return std::unexpected(bad("due_all_day goes with due. Give the date it is due."));
  if (args.meeting_id) input.meeting_id = QARN_TRY(text("meeting_id", *args.meeting_id, kIdChars));
  if (args.source_ms && !args.meeting_id)
    return std::unexpected(bad("source_ms is a place in a meeting, so it needs meeting_id."));
  input.text = QARN_TRY(name_text("text", args.text, kTextChars));
  input.notes = QARN_TRY(opt_lines_text("notes", args.notes, kNotesChars));
  if (args.priority) input.priority = QARN_TRY(priority(*args.priority));
  input.owner = QARN_TRY(opt_name_text("owner", args.owner, kNameChars));
  input.for_person = QARN_TRY(opt_name_text("for", args.for_person, kNameChars));
  input.collection = QARN_TRY(opt_name_text("collection", args.collection, kNameChars));
  input.labels = QARN_TRY(labels(args.labels.value_or(std::vector<std::string>{})));
  if (args.repeats) input.repeats = QARN_TRY(repeats(*args.repeats));
  if (args.source_ms) input.source_ms = static_cast<std::int64_t>(QARN_TRY(offset("source_ms", *args.source_ms)));
  return input;
}

Result<> create(const store::McpStore& store, std::string_view agent, const nlohmann::json& arguments) {
  auto args = QARN_TRY(parse<CreateArgs>("create_task", arguments));
  auto input = QARN_TRY(input_of(args));
  auto created = QARN_TRY(store.create_task(agent, input));
  return to_json(created);
}

Result<Patch<st::Due>> due_change(const UpdateArgs& args) {
  if (!args.due) {
    if (args.due_all_day)
      return std::unexpected(bad("due_all_day goes with due. Give the date it is due along with it."));
    return Patch<st::Due>();
  }
  if (qarn_core::trim(*args.due).empty()) {
    if (args.due_all_day) return std::unexpected(bad("due_all_day goes with a due. Give the date it is due."));
    return Patch<st::Due>(std::in_place);
  }
  auto set = QARN_TRY(due(*args.due, args.due_all_day));
  return Patch<st::Due>(set);
}

Result<st::TaskChange> change_of(const UpdateArgs& args) {
  st::TaskChange change;
  change.due = QARN_TRY(due_change(args));
  change.id = QARN_TRY(text("id", args.id, kIdChars));
  if (!blank(args.text)) change.text = QARN_TRY(name_text("text", *args.text, kTextChars));
  if (args.notes) {
    change.notes.emplace();
    if (!blank(args.notes)) *change.notes = QARN_TRY(lines_text("notes", *args.notes, kNotesChars));
  }
  if (args.priority) change.priority = QARN_TRY(priority(*args.priority));
  change.owner = QARN_TRY(clearable("owner", args.owner));
  change.for_person = QARN_TRY(clearable("for", args.for_person));
  change.collection = QARN_TRY(clearable("collection", args.collection));
  if (args.labels) change.labels = QARN_TRY(labels(*args.labels));
  if (args.repeats) {
    auto rule = QARN_TRY(repeats(*args.repeats));
    change.repeats = Patch<st::Recurrence>(std::move(rule));
  }
  if (!change.due && !change.text && !change.notes && !change.priority && !change.owner && !change.for_person &&
      !change.collection && !change.labels && !change.repeats)
    return std::unexpected(bad(
        "update_task needs at least one of text, notes, due, priority, owner, for, collection, labels or repeats."));
  return change;
}

Result<> complete(const store::McpStore& store, std::string_view agent, const nlohmann::json& arguments) {
  auto args = QARN_TRY(parse<IdArgs>("complete_task", arguments));
  auto id = QARN_TRY(text("id", args.id, kIdChars));
  auto outcome = QARN_TRY(store.complete_task(agent, id));
  return to_json(outcome);
}

Result<> set_state(const store::McpStore& store, std::string_view agent, const nlohmann::json& arguments) {
  auto args = QARN_TRY(parse<StateArgs>("set_task_state", arguments));
  auto state = state_named(qarn_core::trim(args.state));
  if (!state) return std::unexpected(bad("state must be open, done or dropped."));
  auto id = QARN_TRY(text("id", args.id, kIdChars));
  auto outcome = QARN_TRY(store.set_task_state(agent, id, *state));
  return to_json(outcome);
}

Result<> commitments(const store::McpStore& store, const nlohmann::json& arguments) {
  auto args = QARN_TRY(parse<PersonArgs>("person_commitments", arguments));
  auto person = QARN_TRY(text("person", args.person, kNameChars));
  auto owed = QARN_TRY(store.person_commitments(person));
  return to_json(owed);
}

}  // namespace

Result<> update_task(const store::McpStore& store, std::string_view agent, const UpdateArgs& args) {
  auto change = QARN_TRY(change_of(args));
  auto updated = QARN_TRY(store.update_task(agent, change));
  return to_json(updated);
}

Result<> call(const store::McpStore& store, std::string_view agent, std::string_view name,
              const nlohmann::json& arguments) {
  if (name == "list_tasks") return list(store, arguments);
  if (name == "create_task") return create(store, agent, arguments);
  if (name == "update_task") {
    auto args = QARN_TRY(parse<UpdateArgs>("update_task", arguments));
    return update_task(store, agent, args);
  }
  if (name == "complete_task") return complete(store, agent, arguments);
  if (name == "set_task_state") return set_state(store, agent, arguments);
  if (name == "person_commitments") return commitments(store, arguments);
  return std::unexpected(unknown(name));
}

}  // namespace qarn_mcp::tools::tasks
