#include "media_answer.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <fmt/format.h>
#include <optional>

#include "asset_scope.hpp"
#include "byte_range.hpp"
#include "corvane/shell/seek_table_notes.hpp"
#include "qarn_audio/flac_seek_table.hpp"
#include "qarn_log/log.hpp"

namespace corvane::platform::media_answer {
namespace {

// The file the head names, when it is ours to give: the right host and
// secret, and a path inside the folder.
std::optional<std::filesystem::path> asked_file(const Head& head, const Served& served) {
  // Another name for the loopback address would be a page elsewhere that
  // had a name resolve to it.
  if (head.hosts.size() != 1 || head.hosts.front() != served.host) return std::nullopt;
  // The path as sent, still percent-encoded: the scope decodes it once.
  std::string_view path = head.target.substr(0, head.target.find('?'));
  const std::string prefix = fmt::format("/{}/", served.secret);
  if (!path.starts_with(prefix)) return std::nullopt;
  path.remove_prefix(prefix.size() - 1);
  const std::filesystem::path folder = served.folder ? served.folder() : std::filesystem::path();
  if (folder.empty()) return std::nullopt;
  return asset_scope::resolve(folder, path);
}

// A FLAC file the player can find a moment of only by reading up to it is
// not paced; one with a seek table is, past what a seek in it reads to
// reach its moment. Anything else is paced as it is.
Pace read_pace(int fd) {
  const auto reach = qarn_audio::flac::seek_reach(fd);
  if (!reach) return {};
  if (!reach->seek_table) return {.paced = false};
  const double per_second = reach->widest_seconds > 0 ? static_cast<double>(reach->widest_bytes) / reach->widest_seconds : 0;
  return {.reach_bytes = reach->widest_bytes, .sound_bytes_per_second = static_cast<std::uint64_t>(per_second)};
}

// What is sent in place of the start of a file without a seek table, for
// one noted as cut short; nothing for any other.
std::optional<std::vector<std::uint8_t>> start_of(const std::filesystem::path& path, int fd,
                                                  const struct stat& facts) {
  const auto note = seek_tables::current_note(path, seek_tables::identity_of(facts));
  if (!note || note->playable_ms <= 0) return std::nullopt;
  auto start = qarn_audio::flac::start_as_played(fd, static_cast<std::uint64_t>(note->playable_ms), note->points);
  return start ? std::move(*start) : std::nullopt;
}

}  // namespace

std::uint64_t file_offset(const Answer& answer, std::uint64_t at) {
  return at - answer.start.size() + answer.start_replaces;
}

Pace FilePaces::pace_of(int fd, const struct stat& facts) {
  const std::pair<std::uint64_t, std::uint64_t> file{facts.st_dev, facts.st_ino};
  const Version version{.size = static_cast<std::uint64_t>(facts.st_size),
                        .changed_s = facts.st_mtim.tv_sec,
                        .changed_ns = facts.st_mtim.tv_nsec};
  {
    const std::scoped_lock lock(mutex_);
    if (const auto known = seen_.find(file); known != seen_.end() && known->second.version == version)
      return known->second.pace;
  }
  const Pace pace = read_pace(fd);
  const std::scoped_lock lock(mutex_);
  if (seen_.size() >= kMostFiles && !seen_.contains(file)) seen_.clear();
  seen_.insert_or_assign(file, Seen{.version = version, .pace = pace});
  return pace;
}

std::shared_ptr<OpenFile> OpenFile::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return fd < 0 ? nullptr : std::make_shared<OpenFile>(fd);
}

OpenFile::~OpenFile() { ::close(fd); }

Answer answer(const Head& head, const Served& served) {
  // Compared as sent: methods are case-sensitive, and "get" is not GET.
  if (head.method != kAllowed) return {.status = 405, .fields = {{"Allow", std::string(kAllowed)}}};
  const auto path = asked_file(head, served);
  auto file = path ? OpenFile::open(*path) : nullptr;
  struct stat facts {};
  if (!file || ::fstat(file->fd, &facts) != 0 || !S_ISREG(facts.st_mode)) return {};
  const auto stored = static_cast<std::uint64_t>(facts.st_size);
  Pace pace;
  std::optional<std::vector<std::uint8_t>> start;
  if (stored > 0) {
    pace = served.paces ? served.paces->pace_of(file->fd, facts) : read_pace(file->fd);
    // Read at each answer rather than kept with the pace: the note is
    // written beside a file without changing it.
    if (!pace.paced) start = start_of(*path, file->fd, facts);
  }
  const std::uint64_t size = start ? stored - qarn_audio::flac::kHeaderBytes + start->size() : stored;
  // Only this reading of the header decides: one Range header, or none.
  const auto part =
      byte_range::answer(head.ranges.size() == 1 ? std::optional(head.ranges.front()) : std::nullopt, size);

  Answer out{.refused = false};
  out.fields.emplace_back("Accept-Ranges", "bytes");
  // Meeting audio is private: no copy of any part of it is kept in the web
  // view's cache, and the player mostly asks for parts.
  out.fields.emplace_back("Cache-Control", "no-store");
  if (part.kind == byte_range::Kind::Unsatisfiable) {
    out.status = 416;
    out.fields.emplace_back("Content-Range", fmt::format("bytes */{}", size));
    return out;
  }
  if (part.kind == byte_range::Kind::Part) {
    out.status = 206;
    out.fields.emplace_back("Content-Range", fmt::format("bytes {}-{}/{}", part.first, part.last, size));
  } else {
    out.status = 200;
  }
  out.fields.emplace_back("Content-Type", std::string(asset_scope::mime_type(*path)));
  if (size > 0) {
    out.file = std::move(file);
    out.first = part.first;
    out.length = part.last - part.first + 1;
    out.paced = pace.paced;
    out.reach_bytes = pace.reach_bytes;
    out.sound_bytes_per_second = pace.sound_bytes_per_second;
    if (start) {
      out.start.assign(start->begin(), start->end());
      out.start_replaces = qarn_audio::flac::kHeaderBytes;
    }
  }
  return out;
}

std::string new_secret() {
  if (sodium_init() < 0) qarn_log::warn("corvane::shell", "media: libsodium could not be initialised");
  std::array<unsigned char, 16> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  std::array<char, bytes.size() * 2 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  return std::string(hex.data());
}

}  // namespace corvane::platform::media_answer
