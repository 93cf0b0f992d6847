// Reading enumeration columns. An enumeration stored as text whose reader
// refuses a text it does not know fails the read of that row the way SQLite's
// own type conversions do, so callers see one kind of error (Error::Sqlite)
// for a row that cannot be read, whatever the reason.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include <fmt/core.h>

#include "qarn_core/db.hpp"
#include "qarn_core/error.hpp"

namespace qarn_core::repo {

// The error of a column value that does not convert; `why` says what was
// wrong, for example the parser's message.
Error column_conversion_error(int col, std::string_view why);

// The stored texts of an enumeration whose values are numbered 0 to N-1 in
// the order given, and the strict parser that refuses every other text with
// Error::Invalid "unknown {type} `{text}`".
template <class E, std::size_t N>
struct EnumTexts {
  std::string_view type_name;
  std::array<std::string_view, N> texts;

  std::string_view text(E value) const { return texts[static_cast<std::size_t>(value)]; }
  Result<E> parse(std::string_view text) const {
    for (std::size_t i = 0; i < N; ++i)
      if (texts[i] == text) return static_cast<E>(i);
    return fail(Error::invalid(fmt::format("unknown {} `{}`", type_name, text)));
  }
};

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

}  // namespace qarn_core::repo
