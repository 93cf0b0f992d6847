#include "qarn_mcp/store/error.hpp"

#include <fmt/core.h>

namespace qarn_mcp::store {

StoreError::StoreError(const qarn_core::Error& error)
    : kind_(Kind::Failed), message_(fmt::format("The meeting store failed: {}.", error.message())) {}

}  // namespace qarn_mcp::store
