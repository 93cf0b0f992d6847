// The person row the people edits, merges and deletes start from.
#pragma once

#include <string>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_core/repo/people.hpp"

namespace qarn_core::naming {

// Error::NotFound "person {id}" when there is no such row.
Result<repo::Person> person_in(Conn& conn, const std::string& person_id);

}  // namespace qarn_core::naming
