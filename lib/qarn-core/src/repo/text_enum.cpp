#include "qarn_core/repo/text_enum.hpp"

#include "qarn_core/repo/column.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_core::repo {

Result<std::string> stored_text_column(const Row& row, int col) {
  auto text = QARN_TRY(row.strict_text(col));
  if (!qarn_support::is_valid_utf8(text)) return fail(column_conversion_error(col, "invalid UTF-8"));
  return text;
}

}  // namespace qarn_core::repo
