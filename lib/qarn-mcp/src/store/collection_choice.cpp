// Collections as a meeting and its agent see them: the collection a meeting
// is filed in with its top-level name, the collection a task names, and the
// collection an agent may file a meeting under. An agent only refines the
// filing the user made: it stays under the meeting's top-level collection.
#include <fmt/core.h>
#include <fmt/ranges.h>

#include "qarn_core/repo/collections.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_support/text.hpp"

namespace qarn_mcp::store {

using qarn_core::repo::Collection;
using qarn_core::repo::CollectionRepo;

Result<std::optional<CollectionRef>> CoreStore::collection_ref(const std::string& collection_id) const {
  const CollectionRepo collections(*db_);
  auto collection = QARN_TRY(collections.get(collection_id));
  if (!collection) return std::optional<CollectionRef>{};
  auto top = QARN_TRY(collections.top_level(collection_id));
  return std::optional(CollectionRef{.id = collection->id, .name = collection->name, .top_level = top.name});
}

Result<std::string> CoreStore::collection_id(std::string_view reference) const {
  const std::string_view wanted = qarn_support::trim(reference);
  auto all = QARN_TRY(CollectionRepo(*db_).list());
  for (const auto& collection : all)
    if (collection.id == wanted) return collection.id;
  for (const auto& collection : all)
    if (qarn_support::iequals_ascii(collection.name, wanted)) return collection.id;
  std::vector<std::string> names;
  for (const auto& collection : all) names.push_back(collection.name);
  return std::unexpected(
      StoreError::invalid(fmt::format("No collection is named {}. Collections: {}.", wanted, fmt::join(names, ", "))));
}

Result<std::pair<std::string, bool>> CoreStore::refine_collection(
    const std::optional<std::string>& current_collection_id, std::string_view wanted) const {
  if (!current_collection_id)
    return std::unexpected(StoreError::invalid(fmt::format(
        "This meeting is not filed under Work or Personal yet, so it cannot be filed under {}. Leave collection "
        "out; the user files it.",
        wanted)));
  const CollectionRepo collections(*db_);
  const Collection top = QARN_TRY(collections.top_level(*current_collection_id));
  if (qarn_support::iequals_ascii(top.name, wanted)) return std::pair(top.id, false);

  auto all = QARN_TRY(collections.list());
  for (const auto& collection : all) {
    if (!qarn_support::iequals_ascii(collection.name, wanted)) continue;
    const Collection its_top = QARN_TRY(collections.top_level(collection.id));
    if (its_top.id == top.id) return std::pair(collection.id, false);
    return std::unexpected(StoreError::invalid(
        fmt::format("The collection {} is not under {}. A meeting stays under {} unless the user moves it.",
                    collection.name, top.name, top.name)));
  }
  auto created = QARN_TRY(collections.create_child(top.id, std::string(wanted)));
  return std::pair(created.id, true);
}

}  // namespace qarn_mcp::store
