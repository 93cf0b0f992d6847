#include "naming/people_rows.hpp"

#include <fmt/core.h>

namespace qarn_core::naming {

Result<repo::Person> person_in(Conn& conn, const std::string& person_id) {
  auto person = QARN_TRY(repo::PeopleRepo::get_in(conn, person_id));
  if (!person) return fail(Error::not_found(fmt::format("person {}", person_id)));
  return std::move(*person);
}

}  // namespace qarn_core::naming
