// What the sync handle hands each recordings run: the gate that holds
// transfers while the app is busy, the transfer options, and what to do
// when a meeting's recordings arrived. Until the back-end start sets the
// app's wiring, the handle holds everything.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "qarn_sync/blob_jobs.hpp"

namespace corvane::commands::sync {

struct BlobWiring {
  std::shared_ptr<qarn_sync::blobs::BlobGate> gate;
  std::shared_ptr<const std::function<qarn_sync::blobs::BlobOptions()>> options;
  // Called with a meeting id after that meeting's recordings were downloaded.
  std::shared_ptr<const std::function<void(std::string_view)>> on_downloaded;
};

// Transfers always wait, nothing downloads in the background, free space is
// unknown.
class HoldAll final : public qarn_sync::blobs::BlobGate {
 public:
  bool transfers() const override { return true; }
  bool background_downloads() const override { return false; }
  std::optional<std::uint64_t> free_bytes(const std::filesystem::path&) const override { return std::nullopt; }
};

// The hold-all gate, the default options and no download callback.
BlobWiring hold_all_wiring();

}  // namespace corvane::commands::sync
