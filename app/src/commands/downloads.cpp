// The Downloads folder and writing a file there under a free name, shared by
// the tasks CSV and the meeting export.
#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>

#include "corvane/commands/tasks.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/files.hpp"

namespace corvane::commands::tasks {
namespace {

constexpr std::string_view kDownloadsFolder = "Downloads";
// Read and write for everybody, less the umask: the user's own document.
constexpr unsigned kDocumentMode = 0666;
constexpr int kLastNumber = 999;

std::unexpected<std::string> not_saved() { return std::unexpected(std::string(kNotSaved)); }

std::string candidate(std::string_view stem, std::string_view extension, int number) {
  if (number == 1) return fmt::format("{}.{}", stem, extension);
  return fmt::format("{} ({}).{}", stem, number, extension);
}

}  // namespace

Answered<std::filesystem::path> downloads() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || !std::filesystem::path(home).is_absolute()) {
    qarn_log::warn(kTarget, "downloads folder: no home folder");
    return not_saved();
  }
  const std::filesystem::path folder = std::filesystem::path(home) / kDownloadsFolder;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // A plain file of that name is no folder, whatever create_directories made
  // of it.
  if (!error && !std::filesystem::is_directory(folder, error) && !error)
    error = std::make_error_code(std::errc::not_a_directory);
  if (error) {
    qarn_log::warn(kTarget, "downloads folder {}: {}", folder.string(), error.message());
    return not_saved();
  }
  return folder;
}

qarn_support::Result<std::filesystem::path, std::error_code> write_unique(const std::filesystem::path& folder,
                                                                          std::string_view stem,
                                                                          std::string_view extension,
                                                                          std::string_view bytes) {
  for (int number = 1; number <= kLastNumber; ++number) {
    std::filesystem::path path = folder / candidate(stem, extension, number);
    auto written = qarn_support::write_new_file(path, bytes, kDocumentMode);
    if (written) return path;
    if (written.error().code != std::errc::file_exists) return std::unexpected(written.error().code);
  }
  return std::unexpected(std::make_error_code(std::errc::file_exists));
}

}  // namespace corvane::commands::tasks
