#include "qarn_engine_proto/path_map.hpp"

#include <fmt/core.h>

#include <algorithm>

#include "qarn_engine_proto/error.hpp"
#include "qarn_support/text.hpp"

namespace qarn_engine_proto {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool istarts_with_ascii(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && qarn_support::iequals_ascii(text.substr(0, prefix.size()), prefix);
}

std::string not_mappable(std::string_view path) {
  return fmt::format("{} is not a drive or WSL UNC path", qarn_engine_proto::quoted(path));
}

}  // namespace

PathMap PathMap::wsl(std::string distro) {
  PathMap map;
  map.distro_ = std::move(distro);
  return map;
}

qarn_support::Result<std::string, std::string> PathMap::map(std::string_view path) const {
  if (!distro_) return std::string(path);

  std::string q(path);
  std::replace(q.begin(), q.end(), '\\', '/');

  // Verbatim paths (\\?\C:\x, \\?\UNC\server\share) name the same files as
  // their plain forms.
  if (q.starts_with("//?/")) {
    std::string rest = q.substr(4);
    q = istarts_with_ascii(rest, "UNC/") ? "//" + rest.substr(4) : rest;
  }

  if (q.starts_with("//")) {
    std::string_view after_slashes = std::string_view(q).substr(2);
    auto host_end = after_slashes.find('/');
    if (host_end == std::string_view::npos) return std::unexpected(not_mappable(path));
    std::string_view host = after_slashes.substr(0, host_end);
    if (!qarn_support::iequals_ascii(host, "wsl$") && !qarn_support::iequals_ascii(host, "wsl.localhost"))
      return std::unexpected(not_mappable(path));
    std::string_view after_host = after_slashes.substr(host_end + 1);
    auto distro_end = after_host.find('/');
    if (distro_end == std::string_view::npos || distro_end == 0) return std::unexpected(not_mappable(path));
    std::string_view distro = after_host.substr(0, distro_end);
    if (!qarn_support::iequals_ascii(distro, *distro_))
      return std::unexpected(fmt::format("{} is inside WSL distro {}, but the engine runs in {}",
                                         qarn_engine_proto::quoted(path), qarn_engine_proto::quoted(distro),
                                         qarn_engine_proto::quoted(*distro_)));
    return "/" + std::string(after_host.substr(distro_end + 1));
  }

  if (q.size() >= 3 && is_ascii_letter(q[0]) && q[1] == ':' && q[2] == '/')
    return fmt::format("/mnt/{}/{}", qarn_support::ascii_lower(q[0]), q.substr(3));

  return std::unexpected(not_mappable(path));
}

}  // namespace qarn_engine_proto
