// Raw deflate (no zlib or gzip header), as ZIP archives store their entries,
// with a cap on the output so a small hostile entry cannot expand without
// bound. zlib does the work; its stream never leaves inflate.cpp.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "qarn_support/result.hpp"

namespace qarn_import {

enum class InflateFailure {
  TooLarge,  // the output would pass the limit
  Damaged,   // bad or truncated data
};

qarn_support::Result<std::string, InflateFailure> inflate_raw(std::string_view data, std::size_t limit);

}  // namespace qarn_import
