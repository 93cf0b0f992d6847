// The people commands (see corvane/commands/people.hpp): the ids checked,
// the voice vault opened before any change, the service called on the
// blocking pool, and the person's meetings announced from the command's task
// after a merge or delete.
#include "corvane/commands/people.hpp"

#include "corvane/commands/naming.hpp"
#include "corvane/shell/events.hpp"
#include "library_call.hpp"

namespace corvane::commands::people {
namespace {

namespace fs = std::filesystem;
namespace core = qarn_core::naming;
using qarn_core::Db;

// The `patch` argument as the bridge reads a record.
struct PatchArg {
  core::PersonPatch patch;

  static qarn_support::Result<PatchArg, std::string> read(std::string_view json_text) {
    auto patch = core::person_patch_from_json(json_text);
    if (!patch) return std::unexpected(patch.error().message());
    return PatchArg{std::move(*patch)};
  }
};

Answered<std::string> person_id(std::string_view text) {
  auto id = ulid_arg(text);
  if (!id) return std::unexpected(std::string(kNotUnderstood));
  return std::move(*id);
}

// The ids of the person's meetings as read now; the meetings a change to the
// person shows in.
Answered<std::vector<std::string>> meetings_of(const Db& db, const std::string& id) {
  auto person = naming::or_naming_error(core::views::person_detail(db, id));
  if (!person) return std::unexpected(std::move(person.error()));
  std::vector<std::string> ids;
  ids.reserve(person->meetings.size());
  for (auto& meeting : person->meetings) ids.push_back(std::move(meeting.id));
  return ids;
}

Reply person_reply(Answered<PersonDetail> person) {
  if (!person) return std::unexpected(std::move(person.error()));
  return naming::json_reply(core::views::to_json(*person));
}

void announce(App& app, const std::vector<std::string>& meeting_ids) {
  for (const auto& id : meeting_ids) events::emit_updated(app, id);
}

qarn_core::Awaitable<Reply> list_people(Call call) {
  auto library = library_of(call);
  if (!library) co_return std::unexpected(std::move(library.error()));
  auto query = call.optional_string_arg("q");
  if (!query) co_return std::unexpected(std::move(query.error()));
  auto work = [query = query->value_or("")](const Db& db, const fs::path&) -> Reply {
    auto people = naming::or_naming_error(core::views::list_people(db, query));
    if (!people) return std::unexpected(std::move(people.error()));
    return naming::json_reply(core::views::to_json(*people));
  };
  co_return co_await reply_on(std::move(*library), std::move(work));
}

qarn_core::Awaitable<Reply> get_person(Call call) {
  auto library = library_of(call);
  if (!library) co_return std::unexpected(std::move(library.error()));
  auto id = call.string_arg("id");
  if (!id) co_return std::unexpected(std::move(id.error()));
  auto work = [id = std::move(*id)](const Db& db, const fs::path&) { return person_reply(detail(db, id)); };
  co_return co_await reply_on(std::move(*library), std::move(work));
}

qarn_core::Awaitable<Reply> update_person(Call call) {
  auto library = library_of(call);
  if (!library) co_return std::unexpected(std::move(library.error()));
  auto id = call.string_arg("id");
  if (!id) co_return std::unexpected(std::move(id.error()));
  auto patch = call.record_arg<PatchArg>("patch");
  if (!patch) co_return std::unexpected(std::move(patch.error()));
  auto work = [id = std::move(*id), patch = std::move(patch->patch)](const Db& db, const fs::path& data_dir) {
    return person_reply(update(db, data_dir, id, patch));
  };
  co_return co_await reply_on(std::move(*library), std::move(work));
}

qarn_core::Awaitable<Reply> merge_people(Call call) {
  auto library = library_of(call);
  if (!library) co_return std::unexpected(std::move(library.error()));
  auto keep = call.string_arg("keepId");
  if (!keep) co_return std::unexpected(std::move(keep.error()));
  auto drop = call.string_arg("dropId");
  if (!drop) co_return std::unexpected(std::move(drop.error()));
  auto work = [library = std::move(*library), keep = std::move(*keep), drop = std::move(*drop)]() {
    return merge(*library.db, library.data_dir, keep, drop);
  };
  auto merged = co_await blocking(std::move(work));
  if (!merged) co_return std::unexpected(std::move(merged.error()));
  auto json = naming::json_reply(core::views::to_json(merged->kept));
  if (!json) co_return json;
  announce(call.app(), merged->meeting_ids);
  co_return json;
}

qarn_core::Awaitable<Reply> delete_person(Call call) {
  auto library = library_of(call);
  if (!library) co_return std::unexpected(std::move(library.error()));
  auto id = call.string_arg("id");
  if (!id) co_return std::unexpected(std::move(id.error()));
  auto work = [library = std::move(*library), id = std::move(*id)]() {
    return remove(*library.db, library.data_dir, id);
  };
  auto meeting_ids = co_await blocking(std::move(work));
  if (!meeting_ids) co_return std::unexpected(std::move(meeting_ids.error()));
  announce(call.app(), *meeting_ids);
  co_return json_null();
}

}  // namespace

Answered<PersonDetail> detail(const Db& db, std::string_view id) {
  auto checked = person_id(id);
  if (!checked) return std::unexpected(std::move(checked.error()));
  return naming::or_naming_error(core::views::person_detail(db, *checked));
}

Answered<PersonDetail> update(const Db& db, const fs::path& data_dir, std::string_view id,
                              const core::PersonPatch& patch) {
  auto checked = person_id(id);
  if (!checked) return std::unexpected(std::move(checked.error()));
  auto vault = naming::open_vault(db, data_dir);
  if (!vault) return std::unexpected(std::move(vault.error()));
  auto updated = naming::or_naming_error(core::update_person(db, *vault, *checked, patch));
  if (!updated) return std::unexpected(std::move(updated.error()));
  return naming::or_naming_error(core::views::person_detail(db, *checked));
}

Answered<Merged> merge(const Db& db, const fs::path& data_dir, std::string_view keep_id, std::string_view drop_id) {
  auto keep = person_id(keep_id);
  if (!keep) return std::unexpected(std::move(keep.error()));
  auto drop = person_id(drop_id);
  if (!drop) return std::unexpected(std::move(drop.error()));
  auto vault = naming::open_vault(db, data_dir);
  if (!vault) return std::unexpected(std::move(vault.error()));
  // Read before the merge: afterwards the dropped person and the list of
  // their meetings are gone.
  auto meeting_ids = meetings_of(db, *drop);
  if (!meeting_ids) return std::unexpected(std::move(meeting_ids.error()));
  auto merged = naming::or_naming_error(core::merge_people(db, *vault, *keep, *drop));
  if (!merged) return std::unexpected(std::move(merged.error()));
  auto kept = naming::or_naming_error(core::views::person_detail(db, *keep));
  if (!kept) return std::unexpected(std::move(kept.error()));
  return Merged{std::move(*meeting_ids), std::move(*kept)};
}

Answered<std::vector<std::string>> remove(const Db& db, const fs::path& data_dir, std::string_view id) {
  auto checked = person_id(id);
  if (!checked) return std::unexpected(std::move(checked.error()));
  auto vault = naming::open_vault(db, data_dir);
  if (!vault) return std::unexpected(std::move(vault.error()));
  auto meeting_ids = meetings_of(db, *checked);
  if (!meeting_ids) return std::unexpected(std::move(meeting_ids.error()));
  auto deleted = naming::or_naming_error(core::delete_person(db, *vault, *checked));
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  return meeting_ids;
}

std::vector<Command> commands() {
  return {
      {.name = "list_people", .mode = Mode::Async, .async = list_people},
      {.name = "get_person", .mode = Mode::Async, .async = get_person},
      {.name = "update_person", .mode = Mode::Async, .async = update_person},
      {.name = "merge_people", .mode = Mode::Async, .async = merge_people},
      {.name = "delete_person", .mode = Mode::Async, .async = delete_person},
  };
}

}  // namespace corvane::commands::people
