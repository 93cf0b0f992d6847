// Unpacking an update archive. Entries are written one at a time in archive
// order through folders opened without following links, files are created
// new (never over something already there), and links are made only after
// the last entry, so that no entry of the archive is ever written through a
// link the archive itself made. Nothing about owners or times is applied;
// file modes are kept to rwxr-xr-x at most.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "corvane/updater/file_handle.hpp"
#include "corvane/updater/mac.hpp"

namespace corvane::updater::mac {
namespace {

constexpr std::size_t kArchiveReadBytes = 32 * 1024;
constexpr std::size_t kMaxEntries = 10000;
constexpr std::uint64_t kMaxUnpackedBytes = 1073741824;
constexpr unsigned kMostFileMode = 0755;
constexpr std::string_view kOutsidePath = "The update archive holds a path outside the app (absolute, or with ..).";
constexpr std::string_view kLinkOutside = "The update archive holds a link that points outside the app.";

using ArchiveOwner = std::unique_ptr<archive, decltype(&archive_read_free)>;
using Components = std::vector<std::string>;

std::error_code os_error(int code) { return {code, std::generic_category()}; }

// Errors of the file system are this computer's trouble; bad compression or
// headers make the archive itself bad. libarchive marks those of its own with
// EILSEQ (a bad format), EINVAL (a misuse) or -1 (anything else) on Linux.
Fault damaged(archive* reader) {
  const char* why = archive_error_string(reader);
  const int code = archive_errno(reader);
  const bool from_system = code > 0 && code != EILSEQ && code != EINVAL;
  auto text = fmt::format("The update archive is damaged ({}).", why != nullptr ? why : "unreadable");
  return from_system ? Fault::trouble(std::move(text)) : Fault::reject(std::move(text));
}

// The plain names of an archive path; none when it is absolute or has a "."
// or ".." component.
std::optional<Components> plain_components(std::string_view path) {
  if (path.starts_with('/')) return std::nullopt;
  Components parts;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const auto part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (part.empty()) continue;
    if (part == "." || part == "..") return std::nullopt;
    parts.emplace_back(part);
  }
  return parts;
}

FileHandle open_folder_at(int parent, const std::string& name) {
  return FileHandle(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Opens the folders `parts` below `root`, making the missing ones; an
// existing entry that is not a real folder fails with the system's error.
qarn_support::Result<FileHandle, Fault> make_folders(int root, std::span<const std::string> parts) {
  FileHandle current(::dup(root));
  if (!current.is_open()) return std::unexpected(Fault::write(os_error(errno)));
  for (const auto& part : parts) {
    if (::mkdirat(current.get(), part.c_str(), 0777) != 0 && errno != EEXIST)
      return std::unexpected(Fault::write(os_error(errno)));
    FileHandle next = open_folder_at(current.get(), part);
    if (!next.is_open()) return std::unexpected(Fault::write(os_error(errno)));
    current = std::move(next);
  }
  return current;
}

qarn_support::Result<void, Fault> write_whole(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return std::unexpected(Fault::write(os_error(errno)));
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return {};
}

qarn_support::Result<void, Fault> unpack_file(archive* reader, archive_entry* entry, int root,
                                              const Components& parts) {
  if (parts.size() == 1)
    return std::unexpected(Fault::reject("The update archive holds a file in place of Orvek.app."));
  const unsigned mode = archive_entry_perm(entry) & kMostFileMode;
  auto parent = QARN_TRY(make_folders(root, std::span(parts).first(parts.size() - 1)));
  FileHandle file(
      ::openat(parent.get(), parts.back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!file.is_open()) return std::unexpected(Fault::write(os_error(errno)));

  std::uint64_t left = archive_entry_size(entry) > 0 ? static_cast<std::uint64_t>(archive_entry_size(entry)) : 0;
  std::vector<char> piece(kArchiveReadBytes);
  while (left > 0) {
    const la_ssize_t got = archive_read_data(reader, piece.data(), std::min<std::uint64_t>(left, piece.size()));
    if (got < 0) return std::unexpected(damaged(reader));
    if (got == 0) return std::unexpected(Fault::reject("The update archive is damaged (a file is cut short)."));
    QARN_CHECK(write_whole(file.get(), piece.data(), static_cast<std::size_t>(got)));
    left -= static_cast<std::uint64_t>(got);
  }
  // Set again, since the umask narrowed the mode the file was created with.
  if (::fchmod(file.get(), mode) != 0 || ::fsync(file.get()) != 0)
    return std::unexpected(Fault::write(os_error(errno)));
  return {};
}

struct PendingLink {
  Components parts;
  std::string target;
};

// A link may point anywhere inside Orvek.app, never above it.
bool stays_inside(const PendingLink& link) {
  if (link.parts.size() < 2 || link.target.empty() || link.target.starts_with('/')) return false;
  std::size_t climbs = 0;
  bool named = false;
  std::string_view rest = link.target;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const auto part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (named) return false;
      ++climbs;
    } else {
      named = true;
    }
  }
  return climbs <= link.parts.size() - 2;
}

qarn_support::Result<void, Fault> make_link(int root, const PendingLink& link) {
  if (!stays_inside(link)) return std::unexpected(Fault::reject(std::string(kLinkOutside)));
  FileHandle current(::dup(root));
  if (!current.is_open()) return std::unexpected(Fault::write(os_error(errno)));
  for (std::size_t i = 0; i + 1 < link.parts.size(); ++i) {
    const auto& part = link.parts[i];
    struct stat info {};
    if (::fstatat(current.get(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      if (!S_ISDIR(info.st_mode)) return std::unexpected(Fault::reject(std::string(kLinkOutside)));
    } else if (errno != ENOENT || ::mkdirat(current.get(), part.c_str(), 0777) != 0) {
      return std::unexpected(Fault::write(os_error(errno)));
    }
    FileHandle next = open_folder_at(current.get(), part);
    if (!next.is_open()) return std::unexpected(Fault::write(os_error(errno)));
    current = std::move(next);
  }
  if (::symlinkat(link.target.c_str(), current.get(), link.parts.back().c_str()) != 0)
    return std::unexpected(Fault::write(os_error(errno)));
  return {};
}

}  // namespace

Fault Fault::write(std::error_code error) {
  auto text = fmt::format("The update could not be unpacked: {}", error.message());
  const bool collision =
      error == std::errc::file_exists || error == std::errc::not_a_directory || error == std::errc::is_a_directory;
  return collision ? reject(std::move(text)) : trouble(std::move(text));
}

qarn_support::Result<void, Fault> unpack(int archive_fd, const std::filesystem::path& folder) {
  FileHandle root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.is_open()) return std::unexpected(Fault::write(os_error(errno)));
  ArchiveOwner owner(archive_read_new(), archive_read_free);
  archive* reader = owner.get();
  if (reader == nullptr) return std::unexpected(Fault::trouble("The update archive could not be read: out of memory"));
  archive_read_support_filter_gzip(reader);
  archive_read_support_format_tar(reader);
  if (archive_read_open_fd(reader, archive_fd, kArchiveReadBytes) != ARCHIVE_OK)
    return std::unexpected(damaged(reader));

  std::size_t entries = 0;
  std::uint64_t stated_bytes = 0;
  std::size_t unpacked = 0;
  std::vector<PendingLink> links;
  for (;;) {
    archive_entry* entry = nullptr;
    const int read = archive_read_next_header(reader, &entry);
    if (read == ARCHIVE_EOF) break;
    if (read != ARCHIVE_OK && read != ARCHIVE_WARN) return std::unexpected(damaged(reader));
    if (++entries > kMaxEntries) return std::unexpected(Fault::reject("The update archive has too many files."));
    // Cannot overflow: the total stops at 1 GiB and one size is below 2^63.
    if (archive_entry_size(entry) > 0) stated_bytes += static_cast<std::uint64_t>(archive_entry_size(entry));
    if (stated_bytes > kMaxUnpackedBytes)
      return std::unexpected(Fault::reject("The update archive unpacks to more than an update can be."));

    const char* raw_path = archive_entry_pathname(entry);
    if (raw_path == nullptr) return std::unexpected(damaged(reader));
    const std::string_view path = raw_path;
    auto last = path;
    while (last.ends_with('/')) last.remove_suffix(1);
    last = last.substr(last.rfind('/') == std::string_view::npos ? 0 : last.rfind('/') + 1);
    // The resource-fork companions macOS adds to archives.
    if (last.starts_with("._")) continue;
    auto parts = plain_components(path);
    if (!parts) return std::unexpected(Fault::reject(std::string(kOutsidePath)));
    if (parts->empty() || parts->front() != kBundleName)
      return std::unexpected(Fault::reject("The update archive holds something other than Orvek.app."));

    if (archive_entry_hardlink(entry) != nullptr)
      return std::unexpected(Fault::reject("The update archive holds a hard link."));
    if (archive_entry_sparse_count(entry) > 0)
      return std::unexpected(
          Fault::reject("The update archive holds something "
                        "that is not a file or a folder."));
    switch (archive_entry_filetype(entry)) {
      case AE_IFREG:
        QARN_CHECK(unpack_file(reader, entry, root.get(), *parts));
        break;
      case AE_IFDIR:
        QARN_CHECK(make_folders(root.get(), *parts));
        break;
      case AE_IFLNK: {
        const char* target = archive_entry_symlink(entry);
        if (target == nullptr || *target == '\0')
          return std::unexpected(Fault::reject("The update archive holds a link with no target."));
        links.push_back({std::move(*parts), target});
        break;
      }
      case AE_IFCHR:
      case AE_IFBLK:
      case AE_IFIFO:
        return std::unexpected(Fault::reject("The update archive holds a device or a pipe."));
      default:
        return std::unexpected(
            Fault::reject("The update archive holds something "
                          "that is not a file or a folder."));
    }
    ++unpacked;
  }
  if (unpacked == 0) return std::unexpected(Fault::reject("The update archive has no Orvek.app in it."));
  for (const auto& link : links) QARN_CHECK(make_link(root.get(), link));
  return {};
}

}  // namespace corvane::updater::mac
