#include "qarn_agent/brain/folder/write_atomic.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <fmt/format.h>

#include "qarn_agent/brain/temporary_file.hpp"
#include "qarn_support/files.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_agent::brain::folder {
namespace {

using qarn_core::Error;

constexpr int kInnerFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kFolderByPathFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

std::error_code inner_folder_errno() { return {errno, std::generic_category()}; }

// `where` names the folder: "{rel} in the brain folder" for one inside it,
// "the brain folder {path}" for the notes folder itself.
Error link_in_place_of_folder(std::string_view where) {
  return Error::invalid(fmt::format(
      "Orvek wrote nothing into {}: it is a link, not a folder, and pages written there would land somewhere else. "
      "Remove the link, and Orvek makes the folder anew.",
      where));
}

// The folder `name` in `parent`, made first when `create` says so; a link
// there is refused with `where` as the folder's name.
qarn_core::Result<int> open_step(int parent, const std::string& name, std::string_view where, bool create,
                                 const std::filesystem::path& whole) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::openat(parent, name.c_str(), kInnerFolderFlags);
    if (fd >= 0) return fd;
    const auto failure = inner_folder_errno();
    struct stat seen {};
    if (::fstatat(parent, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(seen.st_mode)) {
      return qarn_core::fail(link_in_place_of_folder(where));
    }
    if (failure != std::errc::no_such_file_or_directory || !create) return qarn_core::fail(Error::io(failure, whole.string()));
    // Made by someone else meanwhile is as good as made here.
    if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) {
      return qarn_core::fail(Error::io(inner_folder_errno(), whole.string()));
    }
  }
  return qarn_core::fail(Error::io(std::make_error_code(std::errc::no_such_file_or_directory), whole.string()));
}

}  // namespace

qarn_core::Result<InnerFolder> InnerFolder::notes_folder(const std::filesystem::path& root, bool make_parents,
                                                         const std::optional<FolderIdentity>& above,
                                                         std::string_view not_above) {
  // Cleaned as the folder checks clean it, so the folder opened is the one
  // they looked at.
  auto cleaned = root.lexically_normal();
  if (!cleaned.has_filename() && cleaned.has_relative_path()) cleaned = cleaned.parent_path();
  const auto parent = cleaned.parent_path();
  const auto name = cleaned.filename().string();
  if (make_parents && !name.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return qarn_core::fail(Error::io(ec, root.string()));
  }
  const int parent_fd = ::open(name.empty() ? cleaned.c_str() : parent.c_str(), kFolderByPathFlags);
  if (parent_fd < 0) return qarn_core::fail(Error::io(inner_folder_errno(), root.string()));
  InnerFolder holder(parent_fd, parent);
  // Checked on the descriptor the pass goes on from, so a link put at the
  // path after this check leads nowhere either.
  holder.above_ = identity_of_open(holder.fd_);
  if (above && holder.above_ != above) return qarn_core::fail(Error::invalid(std::string(not_above)));
  if (name.empty()) {
    InnerFolder notes(std::exchange(holder.fd_, -1), root);
    notes.above_ = holder.above_;
    return notes;
  }
  const int fd = QARN_TRY(
      open_step(holder.fd_, name, fmt::format("the brain folder {}", qarn_support::lossy_utf8(root.native())), true, root));
  InnerFolder notes(fd, root);
  notes.above_ = holder.above_;
  return notes;
}

qarn_core::Result<InnerFolder> InnerFolder::inner(std::string_view rel, bool create) const {
  const int own = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return qarn_core::fail(Error::io(inner_folder_errno(), shown_.string()));
  InnerFolder folder(own, shown_);
  std::size_t start = 0;
  while (start < rel.size()) {
    const auto slash = rel.find('/', start);
    const auto end = slash == std::string_view::npos ? rel.size() : slash;
    const std::string name(rel.substr(start, end - start));
    if (!name.empty()) {
      const auto where = fmt::format("{} in the brain folder", rel.substr(0, end));
      const int next = QARN_TRY(open_step(folder.fd_, name, where, create, shown_ / rel));
      folder = InnerFolder(next, shown_);
    }
    start = end + 1;
  }
  return folder;
}

std::filesystem::path InnerFolder::path_of(std::string_view name) const {
  return std::filesystem::path(fmt::format("/proc/self/fd/{}", fd_)) / std::string(name);
}

InnerFolder::InnerFolder(InnerFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), shown_(std::move(other.shown_)), above_(other.above_) {}

InnerFolder& InnerFolder::operator=(InnerFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    shown_ = std::move(other.shown_);
    above_ = other.above_;
  }
  return *this;
}

InnerFolder::~InnerFolder() {
  if (fd_ >= 0) ::close(fd_);
}

qarn_core::Result<void> write_atomic(const InnerFolder& notes, std::string_view rel, std::string_view bytes) {
  const auto slash = rel.rfind('/');
  const auto name = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
  if (name.empty()) return qarn_core::fail(Error::invalid(fmt::format("no file named in {}", rel)));
  const auto folder = QARN_TRY(notes.inner(slash == std::string_view::npos ? std::string_view() : rel.substr(0, slash), true));
  const auto temporary_name = [](std::string_view letters) { return fmt::format(".orvek-{}.tmp", letters); };
  auto replaced = replace_through_temporary(folder.path_of(name), temporary_name, bytes, qarn_support::kPrivateFileMode);
  // Named as the user knows the page, not by the descriptor it went through.
  if (!replaced && replaced.error().file_failure()) {
    return qarn_core::fail(Error::io(replaced.error().io_code(), (notes.shown() / std::string(rel)).string()));
  }
  return replaced;
}

}  // namespace qarn_agent::brain::folder
