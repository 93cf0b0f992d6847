// Reading enumeration columns. An enumeration is stored as the text its
// table (qarn_support/enum_table.hpp) gives it. A strict reader's refusal of a
// text, NULL, or bytes that are not text fail the read of that row the way
// SQLite's own type conversions do, so callers see one kind of error
// (Error::Sqlite) for a row that cannot be read, whatever the reason.
#pragma once

#include <string>
#include <string_view>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_support/enum_table.hpp"

namespace qarn_core::repo {

// The error of a column value that does not convert; `why` says what was
// wrong, for example the parser's message.
Error column_conversion_error(int col, std::string_view why);

// Reads a text column that must not be NULL.
Result<std::string> text_column(const Row& row, int col);

// Reads a required text column through `parse(std::string_view) ->
// Result<T>`; NULL or a refused text fails the row read.
template <class Parse>
auto enum_column(const Row& row, int col, Parse&& parse) -> decltype(parse(std::string_view{})) {
  auto text = QARN_TRY(text_column(row, col));
  auto parsed = parse(std::string_view(text));
  if (!parsed) return fail(column_conversion_error(col, parsed.error().text()));
  return parsed;
}

// A column's value as stored text: NULL, a number, a blob or bytes that are
// not UTF-8 fail the read of the row.
Result<std::string> stored_text_column(const Row& row, int col);

// Reads a lenient enumeration (qarn_support::TextEnum), which keeps a text
// written by a newer build.
template <class Values>
Result<qarn_support::TextEnum<Values>> text_enum_column(const Row& row, int col) {
  return qarn_support::TextEnum<Values>::from_text(QARN_TRY(stored_text_column(row, col)));
}

}  // namespace qarn_core::repo
