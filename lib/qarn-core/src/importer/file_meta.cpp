#include "importer/file_meta.hpp"

#include <sys/stat.h>

namespace qarn_core::importer::scan {
namespace {

FileKind kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return FileKind::Folder;
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISLNK(mode)) return FileKind::Link;
  return FileKind::Other;
}

// A time before 1970 counts as unknown, as the sampled hash wants it.
unsigned __int128 nanoseconds(const timespec& t) {
  if (t.tv_sec < 0) return 0;
  return static_cast<unsigned __int128>(t.tv_sec) * 1'000'000'000u + static_cast<unsigned __int128>(t.tv_nsec);
}

}  // namespace

std::optional<FileMeta> read_meta(const std::filesystem::path& path, Links links) {
  struct stat st {};
  const int rc = links == Links::Follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return std::nullopt;
  return FileMeta{kind_of(st.st_mode), FileStamp{static_cast<std::uint64_t>(st.st_size), nanoseconds(st.st_mtim)}};
}

}  // namespace qarn_core::importer::scan
