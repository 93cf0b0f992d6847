// The app's recordings gate and transfer options.
#include "corvane/sync/sync_blobs.hpp"

#include <mutex>

#include "corvane/dictation/dictation.hpp"
#include "corvane/recording/disk.hpp"
#include "corvane/recording/recorder.hpp"
#include "corvane/shell/events.hpp"
#include "corvane/shell/state.hpp"
#include "qarn_core/pipeline/admission.hpp"

namespace corvane::sync_blobs {

bool AppBlobGate::transfers() const { return recording_() || dictation_() || pipeline_(); }

bool AppBlobGate::background_downloads() const {
  const std::unique_lock lock(settings_->mutex, std::try_to_lock);
  return lock.owns_lock() && !settings_->value.work_pc_mode;
}

std::optional<std::uint64_t> AppBlobGate::free_bytes(const std::filesystem::path& path) const {
  return disk::free_bytes(path);
}

qarn_sync::blobs::BlobOptions options_for(const state::SharedSettings& settings) {
  const std::unique_lock lock(settings.mutex, std::try_to_lock);
  const bool restricted = !lock.owns_lock() || settings.value.work_pc_mode;
  return {.part_bytes = kPartBytes,
          .up_bytes_per_s = restricted ? kRestrictedRateBytesPerSecond : kRateBytesPerSecond,
          .down_bytes_per_s = kDownBytesPerSecond};
}

commands::sync::BlobWiring for_app(App& app, const state::AppState& state) {
  auto recording = [recorder = state.recorder] {
    const auto status = recorder->status();
    return status.state != recorder::RecState::Idle || status.mic_reserved;
  };
  auto dictating = [&app] {
    auto dictation = app.states().get<dictation::Dictation>();
    return dictation && dictation->busy();
  };
  auto settings = state.settings_cell;
  commands::sync::BlobWiring wiring;
  wiring.gate = std::make_shared<AppBlobGate>(std::move(recording), std::move(dictating),
                                              [] { return qarn_core::pipeline::busy(); }, settings);
  wiring.options = std::make_shared<const std::function<qarn_sync::blobs::BlobOptions()>>(
      [settings] { return options_for(*settings); });
  wiring.on_downloaded = std::make_shared<const std::function<void(std::string_view)>>(
      [&app](std::string_view meeting_id) { events::emit_updated(app, meeting_id); });
  return wiring;
}

}  // namespace corvane::sync_blobs
