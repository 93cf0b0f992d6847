// The platform-free rules of the self-updater: reading the update site's feed
// "latest.json", which names and addresses on the site are acceptable, the
// notice Restricted mode shows instead of downloading, and whether a
// downloaded update may be installed now. Pure functions: no file, network or
// clock access.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qarn_core/update/version.hpp"
#include "qarn_support/result.hpp"

namespace qarn_core::update {

// The one host of the update site, for the feed, the archives and the disk
// images, always reached over HTTPS.
inline constexpr std::string_view kUpdateHost = "updates.tallowby.com";
inline constexpr std::string_view kDownloadPath = "/orvek/download/";
inline constexpr std::string_view kLinuxFeedPath = "/orvek/linux/latest.json";
inline constexpr std::string_view kArchiveSuffix = ".app.tar.gz";
inline constexpr std::size_t kFeedLimit = 16384;
inline constexpr std::uint64_t kArchiveLimit = 536870912;

// One release as the feed describes it; built only by parse_mac_web_feed.
struct Feed {
  std::string file;
  // 64 lower-case hexadecimal digits.
  std::string sha256;
  std::optional<std::string> dmg_url;
  Version version;
  std::uint64_t size = 0;
};

// Why an update file or the feed cannot be used.
struct UpdateError {
  enum class Kind { Unreadable, Invalid, Unusable, NotAFileName, WrongSize, WrongDigest };
  Kind kind;
  // The I/O error's text (Unreadable) or the field name (Unusable).
  std::string detail;
  std::uint64_t expected = 0;
  std::uint64_t actual = 0;

  static UpdateError unreadable(std::string text) { return {Kind::Unreadable, std::move(text)}; }
  static UpdateError invalid() { return {Kind::Invalid, {}}; }
  static UpdateError unusable(std::string field) { return {Kind::Unusable, std::move(field)}; }
  static UpdateError not_a_file_name() { return {Kind::NotAFileName, {}}; }
  static UpdateError wrong_size(std::uint64_t expected, std::uint64_t actual) {
    return {Kind::WrongSize, {}, expected, actual};
  }
  static UpdateError wrong_digest() { return {Kind::WrongDigest, {}}; }

  // The user-facing text.
  std::string text() const;
  bool operator==(const UpdateError&) const = default;
};

enum class Wait { Recording, Processing, UserActive, Installing };
// "Recording", "Processing", "UserActive" or "Installing", as log lines show it.
std::string_view debug_name(Wait wait);

struct Decision {
  enum class Kind { Wait, Install, NotByApp };
  Kind kind;
  Wait wait = Wait::UserActive;  // meaningful for Kind::Wait only
  bool operator==(const Decision&) const = default;
};

struct InstallInputs {
  std::uint64_t idle_secs = 0;  // 0 when unknown
  std::uint32_t idle_subsec_nanos = 0;
  bool recording = false;
  bool busy = false;
};

qarn_support::Result<Feed, UpdateError> parse_mac_web_feed(std::string_view bytes);
bool is_mac_site_name(std::string_view name, std::string_view suffix);
bool is_allowed_web_url(std::string_view url);
// The feed's "dmg_url" when it is a JSON string; any other value, or none,
// gives no address.
std::optional<std::string> mac_dmg_url(std::optional<std::string_view> json_value);
std::string web_installer_url(std::string_view file);
std::string feed_url();
bool is_newer(const Version& candidate, const Version& running);
std::string notify_web_text(const Version& version);
Decision install_decision(const InstallInputs& inputs, bool asked, bool restricted);

}  // namespace qarn_core::update
