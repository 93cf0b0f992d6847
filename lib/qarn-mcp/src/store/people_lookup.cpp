// The people references of the agent tools: an id, a name, or "me".
#include <fmt/core.h>

#include "qarn_core/repo/people.hpp"
#include "qarn_mcp/store/routines.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_support/text.hpp"

namespace qarn_mcp::store {
namespace {

using Outcome = PersonLookup::Outcome;

constexpr const char* kSeveral = "More than one person is named {}. Pass the person id from list_people instead.";
constexpr const char* kNoOwner =
    "The user is not set up in People yet, so me names nobody. Use list_people to find the right person.";

// The person found, or the sentence for what was found instead. Several
// people of one name are always Invalid: the agent has to pick one.
Result<std::string> person_id_or(PersonLookup lookup, std::string_view reference, StoreError nobody,
                                 StoreError no_owner) {
  switch (lookup.outcome) {
    case Outcome::Found:
      return std::move(lookup.person_id);
    case Outcome::Several:
      return std::unexpected(StoreError::invalid(fmt::format(kSeveral, reference)));
    case Outcome::NoOwner:
      return std::unexpected(std::move(no_owner));
    case Outcome::Nobody:
      break;
  }
  return std::unexpected(std::move(nobody));
}

}  // namespace

Result<PeopleMap> CoreStore::people() const {
  auto everybody = QARN_TRY(qarn_core::repo::PeopleRepo(*db_).list());
  PeopleMap map;
  for (auto& person : everybody) {
    std::string id = person.id;
    map.emplace(std::move(id), std::move(person));
  }
  return map;
}

Result<PersonLookup> CoreStore::lookup_person(std::string_view reference) const {
  const qarn_core::repo::PeopleRepo repo(*db_);
  auto by_id = QARN_TRY(repo.get(normalize_id(reference)));
  if (by_id) return PersonLookup{Outcome::Found, by_id->id};

  const std::string_view name = qarn_support::trim(reference);
  auto everybody = QARN_TRY(repo.list());
  std::optional<std::string> found;
  for (const auto& person : everybody) {
    if (!qarn_support::iequals_ascii(qarn_support::trim(person.name), name)) continue;
    if (found) return PersonLookup{Outcome::Several, {}};
    found = person.id;
  }
  if (found) return PersonLookup{Outcome::Found, std::move(*found)};

  if (!qarn_support::iequals_ascii(name, "me")) return PersonLookup{Outcome::Nobody, {}};
  auto owner = QARN_TRY(repo.owner());
  if (!owner) return PersonLookup{Outcome::NoOwner, {}};
  return PersonLookup{Outcome::Found, owner->id};
}

Result<std::string> CoreStore::filter_person(std::string_view reference) const {
  const std::string_view trimmed = qarn_support::trim(reference);
  auto lookup = QARN_TRY(lookup_person(trimmed));
  return person_id_or(
      std::move(lookup), trimmed,
      StoreError::not_found(fmt::format(
          "No person named {} is in People. Use list_people to find the right person, or me for the user.", trimmed)),
      StoreError::not_found(kNoOwner));
}

Result<std::string> CoreStore::resolve_person(std::string_view reference, std::string_view argument) const {
  auto lookup = QARN_TRY(lookup_person(reference));
  return person_id_or(
      std::move(lookup), reference,
      StoreError::invalid(fmt::format(
          "No person named {} is in People. Leave {} out, or use list_people to find the right person.", reference,
          argument)),
      StoreError::invalid(kNoOwner));
}

}  // namespace qarn_mcp::store
