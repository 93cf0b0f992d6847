#include "qarn_core/library/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "qarn_core/library/ulid.hpp"
#include "qarn_support/files.hpp"

namespace qarn_core {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view contents, unsigned mode) {
  // A unique temporary name, so two writers never share one temporary file.
  std::filesystem::path tmp = target;
  tmp += ".tmp-" + new_id();
  QARN_CHECK(qarn_support::replace_file(target, tmp, contents, {.mode = mode}));
  return {};
}

Result<void> sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(Error::io(last_error(), folder.string()));
  int rc = ::fsync(fd);
  const auto ec = last_error();
  ::close(fd);
  if (rc != 0) return fail(Error::io(ec, folder.string()));
  return {};
}

Result<std::string> read_file(const std::filesystem::path& path) {
  auto contents = qarn_support::read_regular_file(path);
  if (!contents) return fail(Error(contents.error()));
  return std::move(*contents);
}

}  // namespace qarn_core
