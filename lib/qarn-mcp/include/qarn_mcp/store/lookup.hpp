// How agents name people: by id, by name, or "me" for the user. The outcome
// of looking a reference up, before any operation turns it into its own
// sentence.
#pragma once

#include <string>
#include <unordered_map>

#include "qarn_core/repo/people.hpp"

namespace qarn_mcp::store {

// Every person of the library by person id.
using PeopleMap = std::unordered_map<std::string, qarn_core::repo::Person>;

struct PersonLookup {
  enum class Outcome {
    Found,
    Nobody,
    Several,  // more than one person has the name
    NoOwner,  // "me", but the user has no person row yet
  };
  Outcome outcome = Outcome::Nobody;
  std::string person_id;  // when found

  friend bool operator==(const PersonLookup&, const PersonLookup&) = default;
};

}  // namespace qarn_mcp::store
