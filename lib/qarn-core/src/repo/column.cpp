#include "qarn_core/repo/column.hpp"

#include <sqlite3.h>

#include <fmt/core.h>

#include "qarn_support/utf8.hpp"

namespace qarn_core::repo {

Error column_conversion_error(int col, std::string_view why) {
  return Error::sqlite(SQLITE_MISMATCH, SQLITE_MISMATCH, fmt::format("conversion error in column {}: {}", col, why));
}

Result<std::string> text_column(const Row& row, int col) {
  if (row.is_null(col)) return fail(column_conversion_error(col, "unexpected NULL"));
  return row.text(col);
}

Result<std::string> stored_text_column(const Row& row, int col) {
  auto text = QARN_TRY(row.strict_text(col));
  if (!qarn_support::is_valid_utf8(text)) return fail(column_conversion_error(col, "invalid UTF-8"));
  return text;
}

}  // namespace qarn_core::repo
