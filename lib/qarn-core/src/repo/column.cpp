#include "qarn_core/repo/column.hpp"

#include <sqlite3.h>

#include <fmt/core.h>

namespace qarn_core::repo {

Error column_conversion_error(int col, std::string_view why) {
  return Error::sqlite(SQLITE_MISMATCH, SQLITE_MISMATCH, fmt::format("conversion error in column {}: {}", col, why));
}

}  // namespace qarn_core::repo
