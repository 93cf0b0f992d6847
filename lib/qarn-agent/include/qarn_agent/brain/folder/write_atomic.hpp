// How every file of the notes folder reaches the disk: whole or not at all,
// so a notes application or a sync client reading the folder never sees
// half a page; and only inside the notes folder, whoever else may write
// there.
#pragma once

#include <filesystem>
#include <string_view>

#include "qarn_core/library/error.hpp"

namespace qarn_agent::brain::folder {

// A folder inside the notes folder, reached from the notes folder one name
// at a time without following a link: another user who may write there
// cannot lead the pages out of it by making a folder a link to one of
// theirs. What is done in the folder afterwards goes through its descriptor
// (`path_of`), so a link put in place of a name meanwhile leads nowhere else
// either. A link where a folder should be is Invalid, with the sentence the
// folder's status shows.
class InnerFolder {
 public:
  // `rel` is "/"-separated, empty for the notes folder itself. With
  // `create` the missing folders are made; without, a missing one is the
  // system's "no such file or directory".
  [[nodiscard]] static qarn_core::Result<InnerFolder> open(const std::filesystem::path& root, std::string_view rel,
                                                           bool create);

  // The name in this folder, as the process reaches it through the
  // folder's descriptor.
  std::filesystem::path path_of(std::string_view name) const;
  int descriptor() const { return fd_; }

  InnerFolder(InnerFolder&& other) noexcept;
  InnerFolder& operator=(InnerFolder&& other) noexcept;
  InnerFolder(const InnerFolder&) = delete;
  InnerFolder& operator=(const InnerFolder&) = delete;
  ~InnerFolder();

 private:
  explicit InnerFolder(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// The page at `rel` below `root`: its folders made where missing, the bytes
// written to a new ".orvek-XXXXXX.tmp" beside it (owner-only, kept by the
// page), flushed and renamed over it. An empty name is Invalid "no file
// named"; on any failure no temporary stays and the old file is untouched.
[[nodiscard]] qarn_core::Result<void> write_atomic(const std::filesystem::path& root, std::string_view rel,
                                                   std::string_view bytes);

}  // namespace qarn_agent::brain::folder
