// Small text helpers shared by the core library.
#pragma once

#include "qarn_engine_proto/error.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_core {

// A text in double quotes with backslash escapes for quotes, backslashes and
// control characters: how error texts show ids and names.
using qarn_engine_proto::quoted;

// ASCII case, white space and UTF-8, held once by the support library for
// every layer.
using qarn_support::ascii_lower;
using qarn_support::ascii_upper;
using qarn_support::first_chars;
using qarn_support::iequals_ascii;
using qarn_support::is_valid_utf8;
using qarn_support::split_space;
using qarn_support::trim;

}  // namespace qarn_core
