#include "importer/file_names.hpp"

#include "qarn_core/importer/scan.hpp"
#include "qarn_import/dispatch.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_core::importer::scan {

std::string_view stem_of(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == name.npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::optional<std::string> file_name_text(const std::filesystem::path& path) {
  std::string name = path.filename().native();
  if (!qarn_support::is_valid_utf8(name)) return std::nullopt;
  return name;
}

bool is_audio_name(std::string_view name) {
  return qarn_import::dispatch::is_audio_extension(qarn_import::dispatch::extension(name));
}

}  // namespace qarn_core::importer::scan
