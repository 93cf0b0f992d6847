// What the sync handle's tests share: a sync key of one repeated byte and a
// transport to an address where nothing listens.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "qarn_core/keys/keystore.hpp"
#include "qarn_sync/http_transport.hpp"

namespace corvane::commands::sync::testing {

inline qarn_core::Key filled_key(std::uint8_t fill) {
  std::array<std::uint8_t, qarn_core::kKeyBytes> bytes{};
  bytes.fill(fill);
  return qarn_core::Key(bytes);
}

inline qarn_sync::Result<std::shared_ptr<qarn_sync::Transport>> transport_to_nowhere() {
  auto made = qarn_sync::HttpTransport::create("https://127.0.0.1:9");
  if (!made) return std::unexpected(made.error());
  return std::shared_ptr<qarn_sync::Transport>(std::move(*made));
}

}  // namespace corvane::commands::sync::testing
