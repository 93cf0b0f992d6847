#include "qarn_engine_proto/model_files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "qarn_support/files.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_engine_proto::model_files {
namespace {

// A marker holds a digest and a progress record two numbers: anything much
// longer is not one of ours.
constexpr std::uint64_t kMaxRecordBytes = 4096;

std::filesystem::path named(const std::filesystem::path& dir, std::string_view id, std::string_view ending) {
  std::string name(id);
  name += ending;
  return dir / name;
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::optional<std::uint64_t> parse_unsigned(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

}  // namespace

std::filesystem::path progress_path(const std::filesystem::path& models_dir, std::string_view id) {
  return named(models_dir, id, ".progress");
}

std::filesystem::path lock_path(const std::filesystem::path& models_dir, std::string_view id) {
  return named(models_dir, id, ".lock");
}

bool is_complete(const std::filesystem::path& model_dir, std::string_view sha256) {
  const auto marker = qarn_support::read_regular_file(model_dir / ".ok", {.max_bytes = kMaxRecordBytes});
  if (!marker) return false;
  std::string_view text = *marker;
  // The marker is trimmed as text is, so a vertical tab counts too, unlike
  // between the numbers of a progress record.
  auto trimmed = [](char c) { return is_ascii_space(c) || c == '\v'; };
  while (!text.empty() && trimmed(text.back())) text.remove_suffix(1);
  while (!text.empty() && trimmed(text.front())) text.remove_prefix(1);
  return qarn_support::iequals_ascii(text, sha256);
}

std::optional<Progress> parse_progress(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_ascii_space(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !is_ascii_space(text[i])) ++i;
    if (i > start) pieces.push_back(text.substr(start, i - start));
  }
  if (pieces.size() != 2) return std::nullopt;
  auto done = parse_unsigned(pieces[0]);
  auto total = parse_unsigned(pieces[1]);
  if (!done || !total || *total == 0 || *done > *total) return std::nullopt;
  return Progress{*done, *total};
}

std::optional<Progress> read_progress(const std::filesystem::path& models_dir, std::string_view id) {
  auto text = qarn_support::read_regular_file(progress_path(models_dir, id), {.max_bytes = kMaxRecordBytes});
  if (!text) return std::nullopt;
  if (!qarn_support::is_valid_utf8(*text)) return std::nullopt;
  return parse_progress(*text);
}

std::error_code write_progress(const std::filesystem::path& models_dir, std::string_view id, std::uint64_t done,
                               std::uint64_t total) {
  const auto record = fmt::format("{} {}", done, total);
  // The record is rewritten every percent of a download and says nothing
  // after a crash, so it is not synced; its temporary name is fixed, so a
  // crash leaves at most one behind, which the next write reuses.
  auto written = qarn_support::replace_file(progress_path(models_dir, id), named(models_dir, id, ".progress.tmp"),
                                            record, {.mode = 0666, .sync = false, .reuse_temporary = true});
  if (!written) return written.error().code;
  return {};
}

void clear_progress(const std::filesystem::path& models_dir, std::string_view id) {
  std::error_code ignored;
  std::filesystem::remove(progress_path(models_dir, id), ignored);
  std::filesystem::remove(named(models_dir, id, ".progress.tmp"), ignored);
}

std::optional<double> live_progress(const std::filesystem::path& models_dir, std::string_view id,
                                    bool known_running) {
  auto progress = read_progress(models_dir, id);
  if (!progress) return std::nullopt;
  auto fraction = static_cast<double>(progress->first) / static_cast<double>(progress->second);
  if (known_running) return fraction;
  // Read-only and never created here: a lock file that does not exist means
  // no install ever ran.
  int fd = ::open(lock_path(models_dir, id).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<double> live;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) live = fraction;
  }
  ::close(fd);  // releases a lock taken just now
  return live;
}

ModelLock::~ModelLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<ModelLock> ModelLock::acquire(const std::filesystem::path& lock_file, std::error_code& ec,
                                            bool* open_failed) {
  int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    ec.assign(errno, std::generic_category());
    if (open_failed) *open_failed = true;
    return std::nullopt;
  }
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    ec.assign(errno, std::generic_category());
    if (open_failed) *open_failed = false;
    ::close(fd);
    return std::nullopt;
  }
  return ModelLock(fd);
}

std::optional<ModelLock> ModelLock::try_acquire(const std::filesystem::path& lock_file) {
  std::error_code ignored;
  return try_acquire(lock_file, ignored);
}

std::optional<ModelLock> ModelLock::try_acquire(const std::filesystem::path& lock_file, std::error_code& ec,
                                                bool* open_failed) {
  int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    ec.assign(errno, std::generic_category());
    if (open_failed) *open_failed = true;
    return std::nullopt;
  }
  int locked = 0;
  while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (locked != 0) {
    ec.assign(errno, std::generic_category());
    if (open_failed) *open_failed = false;
    ::close(fd);
    return std::nullopt;
  }
  return ModelLock(fd);
}

}  // namespace qarn_engine_proto::model_files
