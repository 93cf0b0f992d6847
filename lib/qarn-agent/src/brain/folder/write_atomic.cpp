#include "qarn_agent/brain/folder/write_atomic.hpp"

#include <fmt/format.h>

#include "qarn_agent/brain/temporary_file.hpp"
#include "qarn_support/files.hpp"

namespace qarn_agent::brain::folder {

qarn_core::Result<void> write_atomic(const std::filesystem::path& path, std::string_view bytes) {
  const auto folder = path.parent_path();
  if (folder.empty()) return qarn_core::fail(qarn_core::Error::invalid(fmt::format("no folder for {}", path.string())));
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return qarn_core::fail(qarn_core::Error::io(ec, folder.string()));
  const auto temporary_name = [](std::string_view letters) { return fmt::format(".orvek-{}.tmp", letters); };
  return replace_through_temporary(path, temporary_name, bytes, qarn_support::kPrivateFileMode);
}

}  // namespace qarn_agent::brain::folder
