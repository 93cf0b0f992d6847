// Joining a group with a pairing file: the open panel that picks it, and
// opening it with the six-word code into the configuration that starts.
#include "corvane/bridge/blocking.hpp"
#include "corvane/sync/sync_args.hpp"
#include "corvane/sync/sync_setup.hpp"
#include "corvane/sync/sync_words.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/files.hpp"
#include "qarn_support/text.hpp"
#include "qarn_sync/pairing.hpp"
#include "sync/setup_parts.hpp"

namespace corvane::commands::sync {
namespace {

// The file's bytes, or the sentence for a file that is missing, no regular
// file, too large or unreadable.
SaidOr<std::vector<std::uint8_t>> read_pairing_file(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error || !std::filesystem::is_regular_file(status)) return std::unexpected(std::string(kPairingNotFound));
  // The limit is counted while reading: the file may grow after it was looked at.
  auto read = qarn_support::read_regular_file(path, {.max_bytes = kMaxPairingFileBytes});
  if (!read && read.error().code == qarn_support::ReadRefusal::too_large)
    return std::unexpected(std::string(kNotAPairingFile));
  if (!read) {
    qarn_log::warn(kSyncTarget, "sync: pairing file not read ({})", read.error().code.message());
    return std::unexpected(std::string(kPairingNotFound));
  }
  std::vector<std::uint8_t> bytes(read->begin(), read->end());
  return bytes;
}

qarn_core::Awaitable<Reply> sync_pick_pairing_file(Call call) {
  App* app = &call.app();
  auto picking = on_dialog_thread(std::string(kPickerDidNotOpen), [app] { return dialog::open(*app); });
  auto picked = co_await std::move(picking);
  if (!picked) co_return std::unexpected(std::move(picked.error()));
  co_return *picked ? json_string(**picked) : json_null();
}

qarn_core::Awaitable<Reply> sync_pair(Call call) {
  auto path = call.string_arg("path");
  if (!path) co_return std::unexpected(std::move(path.error()));
  auto code = call.string_arg("code");
  if (!code) co_return std::unexpected(std::move(code.error()));
  auto handle = call.state<SyncHandle>();
  if (!handle) co_return std::unexpected(std::move(handle.error()));
  auto work = [handle = std::move(*handle), path = std::move(*path), code = std::move(*code)]() -> Reply {
    auto paired = pair(*handle, path, code);
    if (!paired) return std::unexpected(std::move(paired.error()));
    return to_json(*paired);
  };
  co_return co_await blocking(std::move(work));
}

}  // namespace

SaidOr<SyncView> pair(SyncHandle& handle, std::string_view path_text, std::string_view code) {
  const std::filesystem::path path(qarn_support::trim(path_text));
  if (!path.is_absolute() || !has_pair_ext(path)) return std::unexpected(std::string(kChoosePairingFile));
  if (qarn_support::trim(code).empty()) return std::unexpected(std::string(kEnterCode));
  auto bytes = read_pairing_file(path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // The code as typed: import reads it into its normal form itself.
  auto config = qarn_sync::pairing::import(*bytes, code);
  if (!config) return std::unexpected(sync_error(config.error()));
  if (auto started = handle.save_and_start(std::move(*config)); !started)
    return std::unexpected(std::move(started.error()));
  return handle.status();
}

std::vector<Command> pairing_commands() {
  return {{.name = "sync_pick_pairing_file", .mode = Mode::Async, .async = sync_pick_pairing_file},
          {.name = "sync_pair", .mode = Mode::Async, .async = sync_pair}};
}

}  // namespace corvane::commands::sync
