// Reading enumeration columns. An enumeration stored as text whose reader
// refuses a text it does not know fails the read of that row the way SQLite's
// own type conversions do, so callers see one kind of error (Error::Sqlite)
// for a row that cannot be read, whatever the reason.
#pragma once

#include <string_view>

#include "qarn_core/db.hpp"
#include "qarn_core/error.hpp"

namespace qarn_core::repo {

// The error of a column value that does not convert; `why` says what was
// wrong, for example the parser's message.
Error column_conversion_error(int col, std::string_view why);

// Reads a required text column through `parse(std::string_view) ->
// Result<T>`; NULL or a refused text fails the row read.
template <class Parse>
auto enum_column(const Row& row, int col, Parse&& parse) -> decltype(parse(std::string_view{})) {
  if (row.is_null(col)) return fail(column_conversion_error(col, "unexpected NULL"));
  auto text = row.text(col);
  auto parsed = parse(std::string_view(text));
  if (!parsed) return fail(column_conversion_error(col, parsed.error().text()));
  return parsed;
}

}  // namespace qarn_core::repo
