// The update site of the self-update road's test build: bundles signed with
// the road's test key, the site's address mapped to the road's loopback
// server (CORVANE_ROAD_UPDATE_ROUTE, a libcurl connect-to rule, trusting the
// certificate CORVANE_ROAD_UPDATE_CA), and the version the bundle's
// Info.plist states, so one test build runs as both the old and the new
// version. Linked only into that build, in place of app/site.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "corvane/main.hpp"
#include "corvane/updater/mac.hpp"
#include "corvane/updater/mac_install.hpp"
#include "corvane/updater/update_site.hpp"
#include "qarn_core/update/version.hpp"

namespace corvane::updater::site {

std::string_view signing_key() { return CORVANE_ROAD_SIGNING_KEY; }

std::optional<qarn_account::transport::TestRoute> route() {
  const char* connect_to = std::getenv("CORVANE_ROAD_UPDATE_ROUTE");
  const char* ca_file = std::getenv("CORVANE_ROAD_UPDATE_CA");
  if (connect_to == nullptr || ca_file == nullptr) return std::nullopt;
  return qarn_account::transport::TestRoute{.ca_file = ca_file, .connect_to = connect_to};
}

std::string running_version() {
  auto bundle = mac_install::own_bundle();
  if (!bundle) return std::string(kVersion);
  std::ifstream in(*bundle / "Contents" / "Info.plist", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  auto values = mac::plist_strings(bytes.str(), {"CFBundleShortVersionString"});
  if (!values || !(*values)[0] || !qarn_core::update::parse_version(*(*values)[0])) return std::string(kVersion);
  return *(*values)[0];
}

}  // namespace corvane::updater::site
