// The shipped program's update site: the signing key built in from
// CORVANE_UPDATE_SIGNING_KEY, the site at its own address, the version of
// this build.
#include "corvane/main.hpp"
#include "corvane/updater/signing_key.hpp"
#include "corvane/updater/update_site.hpp"

namespace corvane::updater::site {

std::string_view signing_key() { return mac::kBuiltInSigningKey; }

std::optional<qarn_account::transport::TestRoute> route() { return std::nullopt; }

std::string running_version() { return std::string(kVersion); }

}  // namespace corvane::updater::site
