// Turns the Windows paths the app names files with into the paths an engine
// sees when it runs inside a WSL distribution. Engines on this machine use the
// identity map, which leaves every path alone.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "qarn_support/result.hpp"

namespace qarn_engine_proto {

class PathMap {
 public:
  // The identity map.
  PathMap() = default;
  static PathMap identity() { return PathMap(); }
  // A map for an engine running inside the WSL distribution `distro`.
  static PathMap wsl(std::string distro);

  const std::optional<std::string>& distro() const { return distro_; }

  // The engine's path for `path`: a drive path such as C:\x becomes /mnt/c/x,
  // and a WSL UNC path of the map's own distribution (\\wsl$\Ubuntu\x or
  // \\wsl.localhost\Ubuntu\x, also in verbatim form) becomes /x. Anything
  // else fails with a sentence naming the path, which callers wrap in their
  // own error.
  qarn_support::Result<std::string, std::string> map(std::string_view path) const;

  friend bool operator==(const PathMap&, const PathMap&) = default;

 private:
  std::optional<std::string> distro_;
};

}  // namespace qarn_engine_proto
