// Marking meetings by hand: the star, the title, the tag lists, and the two
// views the page learns them from (`meeting_tags`, `meeting_marks`); with
// the routines every organizing command shares.
#include "corvane/commands/organize.hpp"

#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>

#include "corvane/bridge/helpers.hpp"
#include "corvane/commands/meetings.hpp"
#include "organize_private.hpp"
#include "qarn_core/repo/organize.hpp"
#include "views/dto_json.hpp"

namespace corvane::commands::organize {
namespace {

using nlohmann::ordered_json;
using qarn_core::Db;
using qarn_core::repo::OrganizeRepo;
using Kind = qarn_core::Error::Kind;
using Written = qarn_core::Result<std::string>;

// The repository's message for a collection that does not exist.
constexpr std::string_view kNoCollection = "no collection";

// Reads the meeting's `id` (trimmed and upper-cased, no further check), runs
// `change(db, id)` and announces that id when it succeeded.
template <class Change>
qarn_core::Awaitable<Reply> change_meeting(Call call, Change change) {
  auto library = library_of(call);
  if (!library) co_return std::unexpected(std::move(library.error()));
  auto raw = call.string_arg("id");
  if (!raw) co_return std::unexpected(std::move(raw.error()));
  std::string id = trimmed_id(*raw);
  auto on_meeting = [id, change = std::move(change)](const Db& db) -> Written { return change(db, id); };
  std::vector<std::string> announced{std::move(id)};
  co_return co_await change_and_announce(call.app(), std::move(*library), std::move(on_meeting),
                                         std::move(announced));
}

qarn_core::Awaitable<Reply> set_meeting_starred(Call call) {
  auto starred = call.bool_arg("starred");
  if (!starred) co_return std::unexpected(std::move(starred.error()));
  auto change = [starred = *starred](const Db& db, const std::string& id) -> Written {
    QARN_CHECK(OrganizeRepo(db).set_starred(id, starred));
    return json_null();
  };
  co_return co_await change_meeting(std::move(call), std::move(change));
}

qarn_core::Awaitable<Reply> rename_meeting(Call call) {
  auto title = call.optional_string_arg("title");
  if (!title) co_return std::unexpected(std::move(title.error()));
  auto change = [title = std::move(*title)](const Db& db, const std::string& id) -> Written {
    auto stored = QARN_TRY(OrganizeRepo(db).rename(id, title));
    return stored ? json_string(*stored) : json_null();
  };
  co_return co_await change_meeting(std::move(call), std::move(change));
}

qarn_core::Awaitable<Reply> set_meeting_tags(Call call) {
  auto tags = call.strings_arg("tags");
  if (!tags) co_return std::unexpected(std::move(tags.error()));
  auto change = [tags = std::move(*tags)](const Db& db, const std::string& id) -> Written {
    auto stored = QARN_TRY(OrganizeRepo(db).set_tags(id, tags));
    return dto::dump(ordered_json(stored));
  };
  co_return co_await change_meeting(std::move(call), std::move(change));
}

qarn_core::Awaitable<Reply> bulk_tag_meetings(Call call) {
  auto library = library_of(call);
  if (!library) co_return std::unexpected(std::move(library.error()));
  auto raw = call.strings_arg("ids");
  if (!raw) co_return std::unexpected(std::move(raw.error()));
  auto tag = call.string_arg("tag");
  if (!tag) co_return std::unexpected(std::move(tag.error()));
  auto remove = call.optional_bool_arg("remove");
  if (!remove) co_return std::unexpected(std::move(remove.error()));
  std::vector<std::string> listed = ids(*raw);
  auto change = [listed, tag = std::move(*tag), remove = remove->value_or(false)](const Db& db) -> Written {
    const OrganizeRepo repo(db);
    auto changed = QARN_TRY(remove ? repo.remove_tag(listed, tag) : repo.add_tag(listed, tag));
    return std::to_string(changed);
  };
  // Every listed meeting is announced, changed or not.
  co_return co_await change_and_announce(call.app(), std::move(*library), std::move(change), std::move(listed));
}

Written tag_counts(const Db& db) {
  auto tags = QARN_TRY(OrganizeRepo(db).all_tags());
  auto out = ordered_json::array();
  for (const auto& [name, count] : tags) out.push_back({{"name", name}, {"count", count}});
  return dto::dump(out);
}

Written marks_view(const Db& db) {
  auto marks = QARN_TRY(OrganizeRepo(db).marks());
  auto out = ordered_json::array();
  for (const auto& m : marks)
    out.push_back({{"meetingId", m.meeting_id}, {"starred", m.starred}, {"tags", m.tags}, {"openTasks", m.open_tasks}});
  return dto::dump(out);
}

// A view that only reads: `meeting_tags`, `meeting_marks`.
template <Written (*View)(const Db&)>
qarn_core::Awaitable<Reply> read_view(Call call) {
  auto library = library_of(call);
  if (!library) co_return std::unexpected(std::move(library.error()));
  std::vector<std::string> announced;
  co_return co_await change_and_announce(call.app(), std::move(*library), View, std::move(announced));
}

}  // namespace

std::vector<std::string> ids(const std::vector<std::string>& raw) {
  std::vector<std::string> out;
  out.reserve(raw.size());
  for (const auto& entry : raw)
    if (std::string id = trimmed_id(entry); !id.empty()) out.push_back(std::move(id));
  return out;
}

std::string organize_error(const qarn_core::Error& error) {
  log_core_error("organize", error);
  if (error.is(Kind::NotFound)) return std::string(kMeetingGone);
  if (!error.is(Kind::Invalid)) return database_sentence(error);
  const std::string& message = error.text();
  if (message.starts_with(kNoCollection)) return std::string(meetings::kCollectionGone);
  return refusal_sentence(message);
}

std::vector<Command> commands() {
  std::vector<Command> out = {
      {.name = "set_meeting_starred", .mode = Mode::Async, .async = set_meeting_starred},
      {.name = "rename_meeting", .mode = Mode::Async, .async = rename_meeting},
      {.name = "set_meeting_tags", .mode = Mode::Async, .async = set_meeting_tags},
      {.name = "bulk_tag_meetings", .mode = Mode::Async, .async = bulk_tag_meetings},
      {.name = "meeting_tags", .mode = Mode::Async, .async = read_view<tag_counts>},
      {.name = "meeting_marks", .mode = Mode::Async, .async = read_view<marks_view>},
  };
  std::ranges::move(selection_commands(), std::back_inserter(out));
  std::ranges::move(export_commands(), std::back_inserter(out));
  return out;
}

}  // namespace corvane::commands::organize
