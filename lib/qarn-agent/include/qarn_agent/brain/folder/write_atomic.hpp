// How every file of the notes folder reaches the disk: whole or not at all,
// so a notes application or a sync client reading the folder never sees
// half a page; and only inside the notes folder, whoever else may write
// there.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "qarn_agent/brain/folder_identity.hpp"
#include "qarn_core/library/error.hpp"

namespace qarn_agent::brain::folder {

// A folder of the notes folder, held open by its descriptor. The notes
// folder itself is opened once per pass from the folder above it, and every
// folder inside it from the notes folder one name at a time, never following
// a link: another user who may write beside or inside the notes folder
// cannot lead the pages out of it by putting a link to a folder of theirs in
// place of one. What is done in a folder afterwards goes through its
// descriptor (`path_of`), so a link put in place of a name meanwhile leads
// nowhere else either: the pass goes on writing into the folder it checked.
// A link where a folder should be is Invalid, with the sentence the folder's
// status shows.
class InnerFolder {
 public:
  // The notes folder at `root` (a full path): the folders above it are the
  // ones the settings name, links and all, opened by their path and, with
  // `make_parents`, made where missing; the notes folder is opened from the
  // one above it without following a link, and made there when missing.
  // With `above` given, the folder opened above the notes folder must be
  // that one: another is Invalid with `not_above` as its sentence, and
  // nothing is made in it.
  [[nodiscard]] static qarn_core::Result<InnerFolder> notes_folder(const std::filesystem::path& root,
                                                                   bool make_parents,
                                                                   const std::optional<FolderIdentity>& above = {},
                                                                   std::string_view not_above = {});

  // The folder at `rel` inside this one, "/"-separated, empty for this
  // folder itself. With `create` the missing folders are made; without, a
  // missing one is the system's "no such file or directory".
  [[nodiscard]] qarn_core::Result<InnerFolder> inner(std::string_view rel, bool create) const;

  // The name in this folder, as the process reaches it through the
  // folder's descriptor.
  std::filesystem::path path_of(std::string_view name) const;
  // The folder as the user knows it, for messages.
  const std::filesystem::path& shown() const { return shown_; }
  // For the notes folder, the folder it was opened from as `notes_folder`
  // found it.
  const std::optional<FolderIdentity>& above() const { return above_; }
  int descriptor() const { return fd_; }

  InnerFolder(InnerFolder&& other) noexcept;
  InnerFolder& operator=(InnerFolder&& other) noexcept;
  InnerFolder(const InnerFolder&) = delete;
  InnerFolder& operator=(const InnerFolder&) = delete;
  ~InnerFolder();

 private:
  InnerFolder(int fd, std::filesystem::path shown) : fd_(fd), shown_(std::move(shown)) {}
  int fd_ = -1;
  std::filesystem::path shown_;
  std::optional<FolderIdentity> above_;
};

// The page at `rel` inside the notes folder `notes`: its folders made where
// missing, the bytes written to a new ".orvek-XXXXXX.tmp" beside it
// (owner-only, kept by the page), flushed and renamed over it. An empty name
// is Invalid "no file named"; on any failure no temporary stays and the old
// file is untouched.
[[nodiscard]] qarn_core::Result<void> write_atomic(const InnerFolder& notes, std::string_view rel,
                                                   std::string_view bytes);

}  // namespace qarn_agent::brain::folder
