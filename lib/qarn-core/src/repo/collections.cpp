#include "qarn_core/repo/collections.hpp"

#include <fmt/core.h>

#include "qarn_core/library/ulid.hpp"
#include "qarn_core/text/text.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_core/text/unicode.hpp"

namespace qarn_core::repo {
namespace {

Error collection_not_found(const std::string& id) { return Error::not_found(fmt::format("collection {}", id)); }

}  // namespace

Collection Collection::from_row(const Row& row) {
  return Collection{
      .id = row.text(0),
      .name = row.text(1),
      .color_idx = row.int64(2),
      .parent_id = row.opt_text(3),
      .created_at = row.int64(4),
  };
}

Result<std::optional<Collection>> CollectionRepo::get_in(Conn& conn, const std::string& id) {
  return conn.query_opt(fmt::format("SELECT {} FROM collections WHERE id = ?1", kCollectionColumns), {id},
                        Collection::from_row);
}

Result<std::vector<Collection>> CollectionRepo::list() const {
  return db_.with_conn([&](Conn& conn) {
    return conn.query_all(
        fmt::format("SELECT {} FROM collections ORDER BY created_at, color_idx, id", kCollectionColumns), {},
        Collection::from_row);
  });
}

Result<std::optional<Collection>> CollectionRepo::by_name(const std::string& name) const {
  return db_.with_conn([&](Conn& conn) {
    return conn.query_opt(fmt::format("SELECT {} FROM collections WHERE name = ?1", kCollectionColumns), {name},
                          Collection::from_row);
  });
}

Result<std::optional<Collection>> CollectionRepo::get(const std::string& id) const {
  return db_.with_conn([&](Conn& conn) { return get_in(conn, id); });
}

Result<Collection> CollectionRepo::create_child(const std::string& parent_id, const std::string& name) const {
  std::string trimmed(trim(clean_line(name)));
  if (trimmed.empty()) return fail(Error::invalid("a collection needs a name"));
  auto parent = QARN_TRY(get(parent_id));
  if (!parent) return fail(collection_not_found(parent_id));
  // Names are unique across the whole library, not only among siblings. A
  // writer on another connection can still slip in between this check and
  // the insert; the unique constraint then refuses the insert.
  if (QARN_TRY(by_name(trimmed))) return fail(Error::invalid(fmt::format("a collection named {} already exists", trimmed)));

  Collection child{
      .id = new_id(),
      .name = trimmed,
      .color_idx = parent->color_idx,  // a child always shows its parent's colour
      .parent_id = parent->id,
      .created_at = now_ms(),
  };
  QARN_CHECK(db_.with_conn([&](Conn& conn) {
    return conn.execute(
        fmt::format("INSERT INTO collections ({}) VALUES (?1, ?2, ?3, ?4, ?5)", kCollectionColumns),
        {child.id, child.name, child.color_idx, child.parent_id, child.created_at});
  }));
  return child;
}

Result<Collection> CollectionRepo::top_level(const std::string& id) const {
  auto current = QARN_TRY(get(id));
  if (!current) return fail(collection_not_found(id));
  for (int steps_left = kMaxCollectionSteps;;) {
    if (!current->parent_id) return std::move(*current);
    auto parent = QARN_TRY(get(*current->parent_id));
    if (!parent) return std::move(*current);
    current = std::move(parent);
    if (--steps_left == 0) return fail(Error::invalid(fmt::format("collection {} is nested too deeply", id)));
  }
}

Result<std::optional<std::string>> CollectionRepo::agent_name(const std::string& id) const {
  return db_.with_conn(
      [&](Conn& conn) { return conn.query_opt_text("SELECT agent_name FROM collections WHERE id = ?1", {id}); });
}

Result<void> CollectionRepo::set_agent_name(const std::string& id, const std::optional<std::string>& agent_name) const {
  auto changed = QARN_TRY(db_.with_conn([&](Conn& conn) {
    return conn.execute("UPDATE collections SET agent_name = ?2 WHERE id = ?1", {id, agent_name});
  }));
  if (changed == 0) return fail(collection_not_found(id));
  return {};
}

Result<std::optional<std::string>> CollectionRepo::agent_name_for_meeting(const std::string& meeting_id) const {
  return db_.with_conn([&](Conn& conn) {
    return conn.query_opt_text(
        "SELECT c.agent_name FROM meetings m JOIN collections c ON c.id = m.collection_id WHERE m.id = ?1",
        {meeting_id});
  });
}

}  // namespace qarn_core::repo
