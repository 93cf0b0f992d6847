// The pairing file on disk: its name's extension, writing it where the save
// panel pointed, and reading it back on the joining device.
#include <fstream>

#include "corvane/commands/sync_args.hpp"
#include "corvane/commands/sync_setup.hpp"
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

SaidOr<std::filesystem::path> write_pairing_file(const std::filesystem::path& chosen,
                                                 std::span<const std::uint8_t> bytes) {
  const auto target = pairing_path(chosen);
  // Only the name the person confirmed may be replaced; a name made by
  // adding the extension is taken only while it is free.
  const auto written = target == chosen ? qarn_sync::folder::files::write_replace(target, bytes)
                                        : qarn_sync::folder::files::write_new(target, bytes);
  if (!written) {
    qarn_log::warn(kSyncTarget, "sync: pairing file not written ({})", written.error().message());
    return std::unexpected(std::string(kPairingNotSaved));
  }
  return target;
}

}  // namespace corvane::commands::sync
