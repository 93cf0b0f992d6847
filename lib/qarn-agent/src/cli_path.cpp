#include "qarn_agent/cli_path.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <system_error>

#include "qarn_support/utf8.hpp"

namespace qarn_agent::cli_path {
namespace fs = std::filesystem;
namespace {

constexpr char kPathSeparator = ':';

const std::array<fs::path, 2> kMacFixedDirs{fs::path("/opt/homebrew/bin"), fs::path("/usr/local/bin")};

std::optional<std::string> cli_path_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// Equal by components: "/usr/local/bin/" and "/usr//local/bin" are one.
std::vector<std::string> path_components(const fs::path& path) {
  std::vector<std::string> parts;
  for (const auto& part : path)
    if (!part.empty()) parts.push_back(part.native());
  return parts;
}

bool same_components(const fs::path& a, const fs::path& b) { return path_components(a) == path_components(b); }

bool is_executable_file(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  return S_ISREG(info.st_mode) && (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

bool parse_version_piece(std::string_view piece, std::uint64_t& out) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return false;
  const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), out);
  return ec == std::errc{} && end == piece.data() + piece.size();
}

}  // namespace

Folders split_path_value(const std::optional<std::string>& path_value) {
  Folders out;
  if (!path_value) return out;
  std::string_view rest = *path_value;
  for (;;) {
    const auto at = rest.find(kPathSeparator);
    out.emplace_back(std::string(rest.substr(0, at)));
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + 1);
  }
  return out;
}

std::span<const fs::path> mac_fixed_dirs() { return kMacFixedDirs; }

Folders dedup(const Folders& folders) {
  Folders kept;
  for (const auto& folder : folders) {
    if (folder.empty()) continue;
    const bool seen = std::ranges::any_of(kept, [&](const fs::path& k) { return same_components(k, folder); });
    if (!seen) kept.push_back(folder);
  }
  return kept;
}

Folders mac_install_dirs_with(const fs::path& home, std::span<const fs::path> fixed) {
  Folders out(fixed.begin(), fixed.end());
  out.push_back(home / ".local" / "bin");
  out.push_back(home / ".npm-global" / "bin");
  out.push_back(home / ".volta" / "bin");
  out.push_back(home / ".bun" / "bin");
  if (auto nvm = newest_nvm_bin(home)) out.push_back(std::move(*nvm));
  out.push_back(home / ".claude" / "local");
  return out;
}

Folders mac_install_dirs(const fs::path& home) { return mac_install_dirs_with(home, kMacFixedDirs); }

Folders search_dirs_with(const std::optional<std::string>& path_value, const fs::path& home, bool add_mac_dirs,
                         std::span<const fs::path> fixed) {
  Folders out = split_path_value(path_value);
  out.push_back(home / ".local" / "bin");
  if (add_mac_dirs) {
    Folders mac = mac_install_dirs_with(home, fixed);
    out.insert(out.end(), mac.begin(), mac.end());
  }
  return dedup(out);
}

Folders search_dirs(const std::optional<std::string>& path_value, const fs::path& home, bool add_mac_dirs) {
  return search_dirs_with(path_value, home, add_mac_dirs, kMacFixedDirs);
}

std::optional<fs::path> find_in(const Folders& folders, std::span<const std::string> names) {
  for (const auto& folder : folders) {
    for (const auto& name : names) {
      fs::path candidate = folder / name;
      if (is_executable_file(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

std::array<std::string, 3> candidate_names(std::string_view name) {
  return {std::string(name) + ".exe", std::string(name) + ".cmd", std::string(name)};
}

std::optional<fs::path> find_cli(std::string_view name, const fs::path& home) {
  const auto names = candidate_names(name);
  return find_in(search_dirs(cli_path_env("PATH"), home, true), names);
}

std::optional<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> parse_node_version(std::string_view name) {
  std::array<std::uint64_t, 3> numbers{};
  std::string_view rest = name;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) {
      if (rest.empty()) return std::nullopt;
      rest.remove_prefix(1);  // the "." that ended the previous piece
    }
    const auto dot = rest.find('.');
    if (!parse_version_piece(rest.substr(0, dot), numbers[i])) return std::nullopt;
    rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot);
    if (i < 2 && rest.empty()) return std::nullopt;
  }
  return std::tuple{numbers[0], numbers[1], numbers[2]};
}

std::optional<fs::path> newest_nvm_bin(const fs::path& home) {
  const fs::path versions = home / ".nvm" / "versions" / "node";
  std::error_code ec;
  fs::directory_iterator it(versions, ec);
  if (ec) return std::nullopt;
  std::optional<std::pair<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>, std::string>> best;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().native();
    if (!qarn_support::is_valid_utf8(name)) continue;
    std::string_view digits = name;
    if (digits.starts_with('v')) digits.remove_prefix(1);
    const auto version = parse_node_version(digits);
    if (!version) continue;
    std::error_code dir_ec;
    if (!fs::is_directory(it->path() / "bin", dir_ec)) continue;
    auto candidate = std::pair{*version, name};
    if (!best || candidate > *best) best = std::move(candidate);
  }
  if (!best) return std::nullopt;
  return versions / best->second / "bin";
}

std::string child_path_with(const fs::path& program, const std::optional<fs::path>& home,
                            const std::optional<std::string>& path_value, std::span<const fs::path> fixed) {
  Folders folders;
  if (program.is_absolute() && program.has_parent_path()) folders.push_back(program.parent_path());
  std::error_code ec;
  const fs::path resolved = fs::canonical(program, ec);
  if (!ec) folders.push_back(resolved.parent_path());
  if (home) {
    Folders mac = mac_install_dirs_with(*home, fixed);
    folders.insert(folders.end(), mac.begin(), mac.end());
  } else {
    folders.insert(folders.end(), fixed.begin(), fixed.end());
  }
  Folders from_path = split_path_value(path_value);
  folders.insert(folders.end(), from_path.begin(), from_path.end());

  std::string joined;
  for (const auto& folder : dedup(folders)) {
    // A folder holding the separator cannot be joined: keep the PATH given.
    if (folder.native().find(kPathSeparator) != std::string::npos) return path_value.value_or("");
    if (!joined.empty()) joined.push_back(kPathSeparator);
    joined += folder.native();
  }
  return joined;
}

std::string child_path(const fs::path& program, const std::optional<fs::path>& home,
                       const std::optional<std::string>& path_value) {
  return child_path_with(program, home, path_value, kMacFixedDirs);
}

std::string child_path_here(const fs::path& program) {
  return child_path(program, install::default_home(), cli_path_env("PATH"));
}

std::string resolution_line(const fs::path& home) {
  const auto shown = [&](std::string_view name) {
    const auto found = find_cli(name, home);
    return found ? qarn_support::lossy_utf8(found->native()) : std::string("not found");
  };
  std::string path_text = cli_path_env("PATH").value_or("");
  if (!qarn_support::is_valid_utf8(path_text)) path_text.clear();
  return fmt::format("agent CLIs: claude {}, codex {} (PATH {})", shown("claude"), shown("codex"), path_text);
}

}  // namespace qarn_agent::cli_path

namespace qarn_agent::install {

std::optional<std::filesystem::path> default_home() {
  const char* home = std::getenv("HOME");
  if (!home || *home == '\0') return std::nullopt;
  return std::filesystem::path(home);
}

}  // namespace qarn_agent::install
