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

// A FLAC file the player can find a moment of only by reading up to it.
bool read_up_to_a_moment(const std::filesystem::path& path) {
  const auto table = qarn_audio::flac::has_seek_table(path);
  return table.has_value() && !*table;
}

}  // namespace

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
  const auto size = static_cast<std::uint64_t>(facts.st_size);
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
    out.paced = !read_up_to_a_moment(*path);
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
