// The collection tree for agents: every collection once, parents before
// their children, with the meetings filed in it and below it. Collections
// arrive from other devices too, so parent links may point nowhere, at
// themselves or round in a loop; every walk here is bounded and visits each
// collection once.
#include <functional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "qarn_core/repo/collections.hpp"
#include "qarn_mcp/store/store.hpp"

namespace qarn_mcp::store {
namespace {

using qarn_core::repo::Collection;

struct CollectionCounts {
  std::unordered_map<std::string, std::optional<std::string>> agents;
  std::unordered_map<std::string, std::uint32_t> filed;  // directly in each collection
};

// How many collections a walk up the parents visits at most: a meeting counts
// towards its own collection and at most 63 ancestors.
constexpr std::size_t kMaxWalk = 64;

qarn_core::Result<CollectionCounts> collection_items(const qarn_core::Db& db) {
  return db.with_conn([](qarn_core::Conn& conn) -> qarn_core::Result<CollectionCounts> {
    CollectionCounts counts;
    QARN_CHECK(conn.each("SELECT id, agent_name FROM collections", {}, [&](const qarn_core::Row& row) {
      counts.agents.emplace(row.text(0), row.opt_text(1));
    }));
    QARN_CHECK(conn.each(
        "SELECT collection_id, COUNT(*) FROM meetings WHERE collection_id IS NOT NULL GROUP BY collection_id", {},
        [&](const qarn_core::Row& row) { counts.filed.emplace(row.text(0), static_cast<std::uint32_t>(row.int64(1))); }));
    return counts;
  });
}

class Tree {
 public:
  explicit Tree(const std::vector<Collection>& list) : list_(list) {
    for (const auto& collection : list_) by_id_.emplace(collection.id, &collection);
  }

  // The parent a collection can be walked to: none for no parent, itself or
  // an unknown one.
  const Collection* parent(const Collection& collection) const {
    if (!collection.parent_id || *collection.parent_id == collection.id) return nullptr;
    auto found = by_id_.find(*collection.parent_id);
    return found == by_id_.end() ? nullptr : found->second;
  }

  const Collection& top_level(const Collection& start) const {
    const Collection* current = &start;
    for (std::size_t steps = 0; steps < kMaxWalk; ++steps) {
      const Collection* up = parent(*current);
      if (!up || up == &start) break;
      current = up;
    }
    return *current;
  }

  std::unordered_map<std::string, std::uint32_t> totals(
      const std::unordered_map<std::string, std::uint32_t>& filed) const {
    std::unordered_map<std::string, std::uint32_t> totals;
    for (const auto& collection : list_) {
      auto direct = filed.find(collection.id);
      const std::uint32_t count = direct == filed.end() ? 0 : direct->second;
      std::unordered_set<std::string> visited;
      const Collection* current = &collection;
      while (current) {
        if (!visited.insert(current->id).second || visited.size() > kMaxWalk) break;
        totals[current->id] += count;
        current = parent(*current);
      }
    }
    return totals;
  }

  // Depth first from every root, then from every collection, so that those
  // caught in a parent loop are listed too; each collection once.
  std::vector<const Collection*> ordered() const {
    std::unordered_map<std::string, std::vector<const Collection*>> children;
    std::vector<const Collection*> roots;
    for (const auto& collection : list_) {
      if (const Collection* up = parent(collection)) {
        children[up->id].push_back(&collection);
      } else {
        roots.push_back(&collection);
      }
    }
    std::vector<const Collection*> out;
    std::unordered_set<std::string> listed;
    std::function<void(const Collection*)> visit = [&](const Collection* collection) {
      if (!listed.insert(collection->id).second) return;
      out.push_back(collection);
      for (const Collection* child : children[collection->id]) visit(child);
    };
    for (const Collection* root : roots) visit(root);
    for (const auto& collection : list_) visit(&collection);
    return out;
  }

 private:
  const std::vector<Collection>& list_;
  std::unordered_map<std::string, const Collection*> by_id_;
};

}  // namespace

Result<std::vector<CollectionItem>> CoreStore::list_collections() const {
  auto list = QARN_TRY(qarn_core::repo::CollectionRepo(*db_).list());
  auto counts = QARN_TRY(collection_items(*db_));
  const Tree tree(list);
  const auto totals = tree.totals(counts.filed);

  std::vector<CollectionItem> out;
  for (const Collection* collection : tree.ordered()) {
    CollectionItem item{.id = collection->id, .name = collection->name,
                        .top_level = tree.top_level(*collection).name};
    if (const Collection* up = tree.parent(*collection)) {
      item.parent_id = up->id;
      item.parent = up->name;
    }
    if (auto agent = counts.agents.find(collection->id); agent != counts.agents.end()) item.agent = agent->second;
    if (auto filed = counts.filed.find(collection->id); filed != counts.filed.end()) item.meetings = filed->second;
    if (auto total = totals.find(collection->id); total != totals.end()) item.meetings_total = total->second;
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace qarn_mcp::store
