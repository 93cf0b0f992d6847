// The names a recording transfer may use. Every path of the transfer is built
// from a meeting folder and one of these names, so a name from another
// device can never lead outside that folder or onto a device file.
#include <algorithm>
#include <array>
#include <cctype>

#include "qarn_support/text.hpp"
#include "qarn_sync/blobs.hpp"

namespace qarn_sync::blobs {
namespace {

constexpr std::size_t kMaxFileNameBytes = 64;
constexpr std::string_view kRecordingSuffix = ".flac";

bool file_name_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u < 0x80 && std::isalnum(u)) || c == '-' || c == '.' || c == '_';
}

// Windows refuses these stems whatever follows; a recording made there could
// never be written back, so no device accepts them.
bool reserved_device_stem(std::string_view stem) {
  const std::string upper = qarn_support::ascii_upper(stem);
  constexpr std::array<std::string_view, 4> kFixed = {"CON", "PRN", "AUX", "NUL"};
  if (std::ranges::find(kFixed, upper) != kFixed.end()) return true;
  const bool numbered = upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT"));
  return numbered && upper[3] >= '0' && upper[3] <= '9';
}

}  // namespace

bool valid_kind(const std::optional<std::string>& kind) {
  return !kind || *kind == "mic" || *kind == "mixed" || *kind == "system";
}

bool valid_file_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxFileNameBytes) return false;
  if (!std::ranges::all_of(name, file_name_byte)) return false;
  if (!name.ends_with(kRecordingSuffix) || name.starts_with('.')) return false;
  if (name.find("..") != std::string_view::npos) return false;
  return !reserved_device_stem(name.substr(0, name.find('.')));
}

}  // namespace qarn_sync::blobs
