// The app's side of recording transfers: its gate holds them while a
// recording runs (or is stopping, or the microphone is lent to voice
// enrolment), while dictation listens or transcribes and while any
// transcription job runs; Restricted mode holds background downloads and
// halves the transfer rate. The settings are only tried, never waited for:
// while another thread holds them the cautious answer is given.
#pragma once

#include <functional>
#include <memory>

#include "corvane/shell/app.hpp"
#include "corvane/sync/sync_blob_wiring.hpp"

namespace corvane::state {
struct AppState;
struct SharedSettings;
}  // namespace corvane::state

namespace corvane::sync_blobs {

inline constexpr std::uint64_t kPartBytes = 8'388'608;
inline constexpr std::uint64_t kRateBytesPerSecond = 4'194'304;
inline constexpr std::uint64_t kRestrictedRateBytesPerSecond = 2'097'152;
inline constexpr std::uint64_t kDownBytesPerSecond = 8'388'608;

class AppBlobGate final : public qarn_sync::blobs::BlobGate {
 public:
  using Check = std::function<bool()>;
  AppBlobGate(Check recording, Check dictation, Check pipeline, std::shared_ptr<state::SharedSettings> settings)
      : recording_(std::move(recording)),
        dictation_(std::move(dictation)),
        pipeline_(std::move(pipeline)),
        settings_(std::move(settings)) {}

  bool transfers() const override;
  bool background_downloads() const override;
  std::optional<std::uint64_t> free_bytes(const std::filesystem::path& path) const override;

 private:
  Check recording_;
  Check dictation_;
  Check pipeline_;
  std::shared_ptr<state::SharedSettings> settings_;
};

// The transfer options the settings call for now.
qarn_sync::blobs::BlobOptions options_for(const state::SharedSettings& settings);

// The app's wiring over the application state's recorder and settings, the
// registered dictation and the transcription pipeline; a finished download
// tells the page that the meeting changed.
commands::sync::BlobWiring for_app(App& app, const state::AppState& state);

}  // namespace corvane::sync_blobs
