// The device-name argument and the pairing-file panels of the sync commands.
#include "commands/picker_thread.hpp"
#include "corvane/desktop/mac_dialog.hpp"
#include "corvane/sync/sync_args.hpp"
#include "corvane/sync/sync_handle.hpp"
#include "qarn_sync/config.hpp"

namespace corvane::commands::sync {
namespace {

std::vector<std::string> pairing_types() {
  const std::string extension(kPairingExtension);
  return mac_dialog::file_types(std::span(&extension, 1));
}

}  // namespace

qarn_support::Result<std::string, std::string> device_name_arg(std::string_view text) {
  auto checked = qarn_sync::config::check_device_name(text);
  if (!checked) return std::unexpected(checked.error().text());
  return std::move(*checked);
}

qarn_core::Awaitable<DialogAnswer> on_dialog_thread(std::string fallback, std::function<DialogAnswer()> job) {
  const picking::PickerThread thread{"file-dialog", "file dialog", kSyncTarget, fallback};
  auto picking = picking::on_picker_thread<std::optional<std::string>>(std::move(job), thread);
  co_return co_await std::move(picking);
}

namespace dialog {

DialogAnswer open(App& app) {
  mac_dialog::Open request;
  request.title = "Choose a pairing file";
  request.types = pairing_types();
  request.pick = mac_dialog::Pick::One;
  auto chosen = mac_dialog::open(app, std::move(request));
  if (!chosen) {
    qarn_log::error(kSyncTarget, "file dialog: {}", chosen.error().text());
    return std::unexpected(std::string(kPickerDidNotOpen));
  }
  if (chosen->empty()) return std::nullopt;
  return chosen->front();
}

DialogAnswer save(App& app, std::string suggested) {
  mac_dialog::Save request{.title = "Save the pairing file", .file_name = std::move(suggested), .types = pairing_types()};
  auto chosen = mac_dialog::save(app, std::move(request));
  if (!chosen) {
    qarn_log::error(kSyncTarget, "file dialog: {}", chosen.error().text());
    return std::unexpected(std::string(kSaveDidNotOpen));
  }
  return std::move(*chosen);
}

}  // namespace dialog
}  // namespace corvane::commands::sync
