// What this build of the program trusts of the update site: the key update
// bundles must be signed with, the way to the site, and the version the
// program runs as. The program links the shipped answers (app/site); the
// self-update road's test build links its own in their place, so the shipped
// program never reads a test key or a loopback address.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qarn_account/transport/public_get.hpp"

namespace corvane::updater::site {

// The Ed25519 public key of update bundles, 64 hexadecimal digits.
std::string_view signing_key();
// None: the update site is reached at its own address.
std::optional<qarn_account::transport::TestRoute> route();
// The running version as text.
std::string running_version();

}  // namespace corvane::updater::site
