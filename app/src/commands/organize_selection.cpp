// Acting on a selection of meetings: moving them into a collection (or out of
// every collection) in one transaction, and deleting them one by one.
#include <nlohmann/json.hpp>

#include "corvane/commands/meetings.hpp"
#include "organize_private.hpp"
#include "qarn_core/repo/organize.hpp"
#include "views/dto_json.hpp"

namespace corvane::commands::organize {
namespace {

using nlohmann::ordered_json;
using qarn_core::Db;

qarn_core::Awaitable<Reply> bulk_move_meetings(Call call) {
  auto library = library_of(call);
  if (!library) co_return std::unexpected(std::move(library.error()));
  auto raw = call.strings_arg("ids");
  if (!raw) co_return std::unexpected(std::move(raw.error()));
  // Used as sent, like the single move's.
  auto collection_id = call.optional_string_arg("collectionId");
  if (!collection_id) co_return std::unexpected(std::move(collection_id.error()));
  std::vector<std::string> listed = ids(*raw);
  auto change = [listed, collection_id = std::move(*collection_id)](const Db& db) -> qarn_core::Result<std::string> {
    auto moved = QARN_TRY(qarn_core::repo::OrganizeRepo(db).move_all(listed, collection_id));
    return std::to_string(moved);
  };
  // Every listed id is announced, also one that named no meeting.
  co_return co_await change_and_announce(call.app(), std::move(*library), std::move(change), std::move(listed));
}

qarn_core::Awaitable<Reply> bulk_delete_meetings(Call call) {
  auto library = library_of(call);
  if (!library) co_return std::unexpected(std::move(library.error()));
  auto raw = call.strings_arg("ids");
  if (!raw) co_return std::unexpected(std::move(raw.error()));
  auto run = [library = std::move(*library), listed = ids(*raw)]() {
    return Answered<BulkDeleteResult>(delete_all(*library.db, library.data_dir, listed));
  };
  auto result = co_await blocking(std::move(run));
  if (!result) co_return std::unexpected(std::move(result.error()));
  for (const auto& id : result->deleted) events::emit_updated(call.app(), id);
  // Meetings whose rows stay until the next start now show as being deleted.
  for (const auto& [id, sentence] : result->skipped)
    if (sentence == meetings::kDeleteFinishesAtStart) events::emit_updated(call.app(), id);
  co_return to_json(*result);
}

}  // namespace

std::string to_json(const BulkDeleteResult& result) {
  auto skipped = ordered_json::array();
  for (const auto& [id, sentence] : result.skipped) skipped.push_back(ordered_json::array({id, sentence}));
  return dto::dump({{"deleted", result.deleted}, {"skipped", skipped}});
}

BulkDeleteResult delete_all(const Db& db, const std::filesystem::path& data_dir, const std::vector<std::string>& ids) {
  BulkDeleteResult result;
  for (const auto& id : ids) {
    auto removed = meetings::remove(db, data_dir, id);
    // A folder left for the sweep still means the meeting is gone.
    if (removed || removed.error() == meetings::kFolderStays) {
      result.deleted.push_back(id);
    } else {
      result.skipped.emplace_back(id, std::move(removed.error()));
    }
  }
  return result;
}

std::vector<Command> selection_commands() {
  return {
      {.name = "bulk_move_meetings", .mode = Mode::Async, .async = bulk_move_meetings},
      {.name = "bulk_delete_meetings", .mode = Mode::Async, .async = bulk_delete_meetings},
  };
}

}  // namespace corvane::commands::organize
