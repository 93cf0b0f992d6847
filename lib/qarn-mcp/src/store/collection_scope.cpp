// A collection filter: the collection an agent names and everything below it.
#include <deque>

#include <fmt/core.h>
#include <fmt/ranges.h>

#include "qarn_core/repo/collections.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_support/text.hpp"

namespace qarn_mcp::store {

Result<std::set<std::string>> CoreStore::collection_and_below(std::string_view reference) const {
  auto collections = QARN_TRY(qarn_core::repo::CollectionRepo(*db_).list());
  const std::string_view wanted = qarn_support::trim(reference);
  const auto root = std::ranges::find_if(collections, [&](const qarn_core::repo::Collection& c) {
    return qarn_support::iequals_ascii(c.name, wanted) || c.id == wanted;
  });
  if (root == collections.end()) {
    std::vector<std::string_view> names;
    for (const auto& c : collections) names.push_back(c.name);
    return std::unexpected(StoreError::not_found(
        fmt::format("No collection is named {}. Collections: {}.", reference, fmt::join(names, ", "))));
  }

  // Breadth first over the parent links; the set keeps each id once, so a
  // cycle of links from another device cannot loop.
  std::set<std::string> ids{root->id};
  std::deque<std::string> pending{root->id};
  while (!pending.empty()) {
    const std::string parent = std::move(pending.front());
    pending.pop_front();
    for (const auto& c : collections)
      if (c.parent_id == parent && ids.insert(c.id).second) pending.push_back(c.id);
  }
  return ids;
}

}  // namespace qarn_mcp::store
