#include "qarn_core/update/feed.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "qarn_support/text.hpp"
#include "settings/json_value.hpp"

namespace qarn_core::update {
namespace {

using json_value::Json;

bool feed_is_site_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

bool feed_is_hex(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return qarn_support::hex_value(c) >= 0; });
}

std::string feed_site_address(std::string_view path) { return fmt::format("https://{}{}", kUpdateHost, path); }

}  // namespace

std::string UpdateError::text() const {
  switch (kind) {
    case Kind::Unreadable: return fmt::format("The update files could not be read: {}", detail);
    case Kind::Invalid: return "latest.json is not valid.";
    case Kind::Unusable: return fmt::format("latest.json has no usable {}.", detail);
    case Kind::NotAFileName: return "latest.json names an installer path, not a file name.";
    case Kind::WrongSize:
      return fmt::format("The installer is {} bytes, not the {} bytes latest.json states.", actual, expected);
    case Kind::WrongDigest: return "The installer does not match the SHA-256 in latest.json.";
  }
  return {};
}

std::string_view debug_name(Wait wait) {
  switch (wait) {
    case Wait::Recording: return "Recording";
    case Wait::Processing: return "Processing";
    case Wait::UserActive: return "UserActive";
    case Wait::Installing: return "Installing";
  }
  return {};
}

qarn_support::Result<Feed, UpdateError> parse_mac_web_feed(std::string_view bytes) {
  using Failure = std::unexpected<UpdateError>;
  if (bytes.size() > kFeedLimit) return Failure(UpdateError::invalid());
  auto parsed = json_value::parse_document(bytes, false);
  if (!parsed || !parsed->is_object()) return Failure(UpdateError::invalid());
  const Json& object = *parsed;
  auto field = [&](const char* key) -> const Json* {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
  };

  Feed feed;
  const Json* version = field("version");
  std::optional<Version> plain;
  if (version && version->is_string()) plain = parse_plain_version(version->get<std::string>());
  if (!plain) return Failure(UpdateError::unusable("version"));
  feed.version = *plain;

  const Json* file = field("file");
  if (!file || !file->is_string()) return Failure(UpdateError::unusable("file"));
  feed.file = file->get<std::string>();
  if (!is_mac_site_name(feed.file, kArchiveSuffix)) return Failure(UpdateError::not_a_file_name());

  // Only checked: the download address is always made from "file".
  const Json* url = field("url");
  if (url && !url->is_null() &&
      !(url->is_string() && url->get<std::string>() == std::string(kDownloadPath) + feed.file))
    return Failure(UpdateError::unusable("url"));

  const Json* sha256 = field("sha256");
  if (!sha256 || !sha256->is_string()) return Failure(UpdateError::unusable("sha256"));
  feed.sha256 = sha256->get<std::string>();
  if (feed.sha256.size() != 64 || !feed_is_hex(feed.sha256)) return Failure(UpdateError::unusable("sha256"));
  feed.sha256 = qarn_support::ascii_lower(feed.sha256);

  // A number written as 123.0 is a float to the reader, and so refused.
  const Json* size = field("size");
  if (!size || !size->is_number_unsigned()) return Failure(UpdateError::unusable("size"));
  feed.size = size->get<std::uint64_t>();
  if (feed.size < 1 || feed.size > kArchiveLimit) return Failure(UpdateError::unusable("size"));

  const Json* dmg = field("dmg_url");
  if (dmg && dmg->is_string()) feed.dmg_url = mac_dmg_url(dmg->get<std::string>());
  return feed;
}

bool is_mac_site_name(std::string_view name, std::string_view suffix) {
  if (name.size() <= suffix.size() || name.size() > 128) return false;
  if (!name.ends_with(suffix) || name.starts_with('.') || name.find("..") != std::string_view::npos) return false;
  for (char c : name)
    if (!feed_is_site_char(c)) return false;
  return true;
}

bool is_allowed_web_url(std::string_view url) {
  std::string prefix = fmt::format("https://{}/", kUpdateHost);
  if (!url.starts_with(prefix)) return false;
  std::string_view path = url.substr(prefix.size() - 1);
  if (path.find("..") != std::string_view::npos || path.find("//") != std::string_view::npos) return false;
  for (char c : path)
    if (!feed_is_site_char(c) && c != '/') return false;
  return true;
}

std::optional<std::string> mac_dmg_url(std::optional<std::string_view> value) {
  if (!value || !value->starts_with(kDownloadPath)) return std::nullopt;
  std::string_view rest = value->substr(kDownloadPath.size());
  if (!is_mac_site_name(rest, ".dmg")) return std::nullopt;
  return feed_site_address(std::string(kDownloadPath) + std::string(rest));
}

std::string web_installer_url(std::string_view file) {
  return feed_site_address(std::string(kDownloadPath) + std::string(file));
}

std::string feed_url() { return feed_site_address(kLinuxFeedPath); }

bool is_newer(const Version& candidate, const Version& running) { return compare(candidate, running) > 0; }

std::string notify_web_text(const Version& version) {
  return fmt::format("Version {} is available. Restricted mode is on, so download and install it yourself from {}",
                     to_text(version), feed_site_address(kDownloadPath));
}

Decision install_decision(const InstallInputs& inputs, bool asked, bool restricted) {
  if (restricted) return {Decision::Kind::NotByApp};
  if (inputs.recording) return {Decision::Kind::Wait, Wait::Recording};
  if (inputs.busy) return {Decision::Kind::Wait, Wait::Processing};
  if (asked || inputs.idle_secs >= 120) return {Decision::Kind::Install};
  return {Decision::Kind::Wait, Wait::UserActive};
}

}  // namespace qarn_core::update
