// Reading another application's configuration file: its text, the stamp of
// the version read, and the layout taken off before editing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "qarn_agent/connect/safe_edit.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_agent::connect {
namespace {

// Another program saving the file may truncate it first and write a moment
// later; one look after this pause tells a save from an empty file.
constexpr auto kBlankRetryPause = std::chrono::milliseconds(100);
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string could_not_read(const std::filesystem::path& path, const std::string& why) {
  return fmt::format("Could not read {}: {}.", path.string(), why);
}

Stamp stamp_of(const struct stat& st) {
  Stamp stamp{.device = st.st_dev, .inode = st.st_ino, .size = static_cast<std::uint64_t>(st.st_size)};
  stamp.modified = std::pair<std::int64_t, std::int64_t>{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
  return stamp;
}

// The rest of an open file; the error of the first failed read.
std::error_code read_all(int fd, std::string& out) {
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return {};
    if (n < 0) {
      if (errno == EINTR) continue;
      return {errno, std::generic_category()};
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

// Reads through one open file; none when there is no file. Both the bytes
// and the stamp describe that one version.
qarn_support::Result<std::optional<std::pair<std::string, Stamp>>, std::error_code> read_open(
    const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(std::error_code(errno, std::generic_category()));
  }
  struct stat st {};
  std::string bytes;
  std::error_code error;
  if (::fstat(fd, &st) != 0) {
    error = {errno, std::generic_category()};
  } else if (S_ISDIR(st.st_mode)) {
    error = std::make_error_code(std::errc::is_a_directory);
  } else {
    error = read_all(fd, bytes);
  }
  ::close(fd);
  if (error) return std::unexpected(error);
  return std::pair{std::move(bytes), stamp_of(st)};
}

bool is_blank(std::string_view text) {
  while (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
  return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

}  // namespace

std::pair<Layout, std::string> Layout::split(std::string_view raw) {
  Layout layout;
  if (raw.starts_with(kUtf8Bom)) {
    layout.bom = true;
    raw.remove_prefix(kUtf8Bom.size());
  }
  bool every_lf_after_cr = raw.find("\r\n") != std::string_view::npos;
  for (std::size_t i = raw.find('\n'); every_lf_after_cr && i != std::string_view::npos; i = raw.find('\n', i + 1)) {
    if (i == 0 || raw[i - 1] != '\r') every_lf_after_cr = false;
  }
  if (!every_lf_after_cr) return {layout, std::string(raw)};
  layout.crlf = true;
  std::string text;
  text.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text.push_back(raw[i]);
  }
  return {layout, std::move(text)};
}

std::string Layout::join(std::string_view normalized, Layout layout) {
  std::string out;
  if (layout.bom) out.append(kUtf8Bom);
  for (char c : normalized) {
    if (c == '\n' && layout.crlf) out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

ConfigResult<MaybeText> read_text(const std::filesystem::path& path) {
  auto read = read_open(path);
  if (!read) return std::unexpected(could_not_read(path, read.error().message()));
  if (!*read) return MaybeText{};
  if (!qarn_support::is_valid_utf8((*read)->first)) return std::unexpected(could_not_read(path, "it is not UTF-8 text"));
  return MaybeText{std::move((*read)->first)};
}

ConfigResult<MaybeText> read_config(const std::filesystem::path& path) {
  return read_config(path, [] { std::this_thread::sleep_for(kBlankRetryPause); });
}

ConfigResult<MaybeText> read_config(const std::filesystem::path& path, const std::function<void()>& pause) {
  auto first = read_text(path);
  if (!first || !*first || !is_blank(**first)) return first;
  pause();
  auto second = read_text(path);
  if (!second) return second;
  if (*second && !is_blank(**second)) return second;
  return std::unexpected(fmt::format(
      "{} is empty, so it was left unchanged. If another app is saving it, try again in a moment; otherwise use "
      "Copy config to add the entry by hand.",
      path.string()));
}

ConfigResult<StampedText> read_stamped(const std::filesystem::path& path) {
  auto read = read_open(path);
  if (!read) return std::unexpected(could_not_read(path, read.error().message()));
  if (!*read) return StampedText{};
  return StampedText{.text = std::move((*read)->first), .stamp = (*read)->second};
}

std::optional<Stamp> stamp_now(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return stamp_of(st);
}

}  // namespace qarn_agent::connect
