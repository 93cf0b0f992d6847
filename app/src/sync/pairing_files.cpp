// The pairing file on disk: its name's extension, writing it where the save
// panel pointed, and reading it back on the joining device.
#include <fstream>

#include "corvane/sync/sync_args.hpp"
#include "corvane/sync/sync_setup.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"
#include "qarn_sync/folder/files.hpp"

namespace corvane::commands::sync {

bool has_pair_ext(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  // A name that begins with its only dot (".corvane-pair") has none.
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  return qarn_support::is_valid_utf8(extension) && qarn_support::ascii_lower(extension) == kPairingExtension;
}

std::filesystem::path pairing_path(const std::filesystem::path& chosen) {
  if (has_pair_ext(chosen)) return chosen;
  return std::filesystem::path(chosen.string() + "." + std::string(kPairingExtension));
}

namespace {

// Logs why and gives the person's sentence.
std::string not_saved(const std::error_code& error) {
  qarn_log::warn(kSyncTarget, "sync: pairing file not written ({})", error.message());
  return std::string(kPairingNotSaved);
}

}  // namespace

SaidOr<PairingPlace> reserve_pairing_place(const std::filesystem::path& chosen) {
  PairingPlace place{.path = pairing_path(chosen)};
  if (place.path == chosen) return place;
  if (auto taken = qarn_sync::folder::files::write_new(place.path, {}); !taken)
    return std::unexpected(not_saved(taken.error()));
  place.placeholder = true;
  return place;
}

SaidOr<std::filesystem::path> write_pairing_file(const PairingPlace& place, std::span<const std::uint8_t> bytes) {
  if (auto written = qarn_sync::folder::files::write_replace(place.path, bytes); !written) {
    release_pairing_place(place);
    return std::unexpected(not_saved(written.error()));
  }
  return place.path;
}

void release_pairing_place(const PairingPlace& place) {
  if (!place.placeholder) return;
  // Only the empty file this device left there; a file that took its place
  // meanwhile stays.
  std::error_code error;
  if (std::filesystem::is_regular_file(place.path, error) && std::filesystem::file_size(place.path, error) == 0 &&
      !error)
    std::filesystem::remove(place.path, error);
}

}  // namespace corvane::commands::sync
