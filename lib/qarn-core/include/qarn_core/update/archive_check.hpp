// The check of a downloaded update archive against the feed: its size and
// its SHA-256, read in one streaming pass.
#pragma once

#include <istream>

#include "qarn_core/update/feed.hpp"
#include "qarn_support/result.hpp"

namespace qarn_core::update {

// Reads `reader` to its end in 64 KiB pieces. Stops with WrongSize as soon as
// more than `feed.size` bytes came, or at the end when fewer did; then
// WrongDigest unless the lower-case hex digest equals `feed.sha256` exactly.
qarn_support::Result<void, UpdateError> verify_reader(std::istream& reader, const Feed& feed);

}  // namespace qarn_core::update
