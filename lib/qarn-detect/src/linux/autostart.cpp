#include "qarn_detect/autostart.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "qarn_support/utf8.hpp"

namespace qarn_detect::autostart {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFolder = "autostart";
constexpr std::string_view kExtension = ".desktop";
// Runs its first argument with the rest.
constexpr std::string_view kShellExec = "exec \"$0\" \"$@\"";

std::int32_t errno_or_minus_one(int number) { return number != 0 ? number : -1; }

// Whether `path` lies in `folder` (both absolute, compared by components).
bool inside(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing "/" of the folder
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

std::optional<fs::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  fs::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

std::string launch_agent_label(std::string_view bundle_id) { return std::string(bundle_id) + ".login"; }

std::string exec_argument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
    // A field code starts with "%": a literal one is written twice.
    if (c == '%') quoted.push_back('%');
  }
  quoted.push_back('"');
  std::string escaped;
  for (char c : quoted) {
    if (c == '\\') escaped.push_back('\\');
    escaped.push_back(c);
  }
  return escaped;
}

std::optional<std::string> desktop_entry(std::string_view exe_path) {
  if (qarn_support::holds_control(exe_path)) return std::nullopt;
  std::string path(exe_path);
  if (!qarn_support::is_valid_utf8(path)) path = qarn_support::lossy_utf8(path);
  // GLib looks for the program of an entry before it expands "%%", so a
  // program path with "%" in it is handed over by the shell instead.
  std::string exec = exec_argument(path) + " " + std::string(kHidden);
  if (path.find('%') != std::string::npos)
    exec = "/bin/sh -c " + exec_argument(kShellExec) + " " + exec;
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Orvek\n"
         "Exec=" +
         exec +
         "\n"
         "Icon=" +
         std::string(kBundleId) +
         "\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool agent_target_ok(std::string_view exe_path) {
  const fs::path path(exe_path);
  if (!path.is_absolute()) return true;
  for (const auto& part : path)
    if (part.string().starts_with(".mount_")) return false;  // an AppImage runs from its own mount
  std::vector<fs::path> gone_later = {"/media", "/run/media", "/tmp", "/var/tmp"};
  if (auto tmp = absolute_env("TMPDIR")) gone_later.push_back(*tmp);
  const fs::path normal = path.lexically_normal();
  for (const auto& folder : gone_later)
    if (inside(normal, folder.lexically_normal())) return false;
  return true;
}

qarn_support::Result<fs::path, Error> agent_path(std::string_view label) {
  fs::path config;
  if (auto xdg = absolute_env("XDG_CONFIG_HOME")) {
    config = *xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::unexpected(Error{"HOME", 2});
    config = fs::path(home) / ".config";
  }
  if (label.empty() || label.starts_with('.') || label.find('/') != std::string_view::npos ||
      label.find('\0') != std::string_view::npos)
    return std::unexpected(Error{"autostart name", 22});
  return config / kFolder / (std::string(label) + std::string(kExtension));
}

qarn_support::Result<std::optional<std::string>, Error> get(std::string_view label) {
  const fs::path path = QARN_TRY(agent_path(label));
  errno = 0;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    if (errno == ENOENT) return std::optional<std::string>();
    return std::unexpected(Error{"read autostart entry", errno_or_minus_one(errno)});
  }
  std::ostringstream bytes;
  bytes << file.rdbuf();
  if (file.bad() || !qarn_support::is_valid_utf8(bytes.str()))
    return std::unexpected(Error{"read autostart entry", errno_or_minus_one(file.bad() ? errno : 0)});
  return std::optional<std::string>(bytes.str());
}

qarn_support::Result<void, Error> set(std::string_view label, const std::optional<std::string>& contents) {
  const fs::path path = QARN_TRY(agent_path(label));
  std::error_code error;
  if (!contents) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      return std::unexpected(Error{"remove autostart entry", errno_or_minus_one(errno)});
    return {};
  }
  fs::create_directories(path.parent_path(), error);
  if (error) return std::unexpected(Error{"create autostart", errno_or_minus_one(error.value())});
  fs::path temporary = path;
  temporary += ".tmp";
  ::unlink(temporary.c_str());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(Error{"write autostart entry", errno_or_minus_one(errno)});
  const bool written = write_all(fd, *contents);
  const int write_errno = errno;
  if (::close(fd) != 0 || !written) {
    const int number = written ? errno : write_errno;
    ::unlink(temporary.c_str());
    return std::unexpected(Error{"write autostart entry", errno_or_minus_one(number)});
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int number = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(Error{"rename autostart entry", errno_or_minus_one(number)});
  }
  return {};
}

}  // namespace qarn_detect::autostart
