#include "qarn_agent/brain/folder_identity.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qarn_agent::brain {

std::optional<FolderIdentity> identity_of_open(int descriptor) {
  struct stat seen {};
  if (::fstat(descriptor, &seen) != 0 || !S_ISDIR(seen.st_mode)) return std::nullopt;
  return FolderIdentity{static_cast<std::uint64_t>(seen.st_dev), static_cast<std::uint64_t>(seen.st_ino),
                        static_cast<std::uint32_t>(seen.st_uid)};
}

std::optional<FolderIdentity> identity_of(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  auto identity = identity_of_open(fd);
  ::close(fd);
  return identity;
}

}  // namespace qarn_agent::brain
