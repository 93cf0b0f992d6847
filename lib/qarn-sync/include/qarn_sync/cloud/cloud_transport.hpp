// The transport of the `cloud` method: every relay request of the sync
// client goes to the hosted service with the account token, and what the
// hosted method needs besides is added here. Known refusals come back as
// whole user sentences; pushes are held back after busy, daily-limit and
// storage refusals; a signed-out session, and a device that cannot be
// registered again, are answered here without reaching the service; a
// device the service forgot is registered again once per account session;
// and a pull that says devices wait for the sync key hands it over to them.
//
// One transport is shared by every task that syncs through it. The gate is
// locked only for short reads and updates, never across a wait; repairs
// take turns through a one-permit semaphore; one hand-over round runs at a
// time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "qarn_core/keys/keystore.hpp"
#include "qarn_core/runtime/runtime.hpp"
#include "qarn_support/async_lock.hpp"
#include "qarn_sync/config.hpp"
#include "qarn_sync/transport.hpp"

namespace qarn_sync::cloud {

inline constexpr std::uint64_t kFirstPollIntervalMs = 120'000;
inline constexpr std::uint64_t kBusyHoldMs = 60'000;
inline constexpr std::uint64_t kDayMs = 86'400'000;
// Waiting devices served by one round; the rest wait for a later pull.
inline constexpr std::size_t kHandOversPerRound = 32;

// One refusal of the service as the transport remembers it: a known code
// (the code table's own text) and the reply's status.
struct Refusal {
  std::string_view code;
  std::uint16_t status = 0;

  // {"code": ..., "error": the code's sentence}, with the refusal's status.
  Response response() const;
};

// What can be sent again of a request: its own bearer is dropped, the
// account token goes on every attempt.
struct Sent {
  std::string path;
  std::optional<std::string> body;
  std::chrono::milliseconds timeout{60'000};
  Method method = Method::Get;

  Request request(std::string_view token) const;
};

struct LatchedForGood {
  Refusal refusal;
};
struct LatchedForSession {
  std::string session;
  Refusal refusal;
};
struct PushHold {
  std::uint64_t until_ms = 0;
  Refusal refusal;
};

struct Gate {
  // The session in which this transport registered the device again.
  std::optional<std::string> repaired_session;
  std::variant<std::monostate, LatchedForGood, LatchedForSession> latch;
  std::optional<PushHold> hold;
};

// The first whole second past the next midnight UTC, plus `random mod 601`
// seconds, so that devices do not all come back at once.
std::uint64_t after_midnight(std::uint64_t now_ms, std::uint32_t random);

class CloudTransport final : public Transport {
 public:
  // Unix milliseconds; the system clock unless a test sets another.
  using Clock = std::function<std::uint64_t()>;

  CloudTransport(std::shared_ptr<Transport> inner, const SyncConfig& config, std::shared_ptr<BearerSource> bearer,
                 Clock clock = {});
  ~CloudTransport() override;
  CloudTransport(const CloudTransport&) = delete;
  CloudTransport& operator=(const CloudTransport&) = delete;

  qarn_core::Awaitable<Result<Response>> send(Request request) override;
  std::optional<std::filesystem::path> local_dir() const override { return std::nullopt; }

  // Pushes are answered here with `refusal` until `until_ms`.
  void hold_pushes(std::uint64_t until_ms, Refusal refusal);
  // Every later request is answered here with `refusal`; answers its reply.
  Response latch(Refusal refusal);
  // Takes "poll_hint_s" of a capabilities reply when it is 5 to 3,600.
  void note_poll_hint(std::string_view body);

  std::uint64_t poll_interval_ms() const { return poll_interval_ms_.load(); }
  // The gate as it is now (a copy).
  Gate gate() const;

 private:
  struct Repair;

  std::uint64_t now() const;
  // The reply this request gets without reaching the service, if any.
  std::optional<Response> answered_here(const Sent& sent, const std::string& session);
  qarn_core::Awaitable<Result<Response>> exchange(const Sent& sent, const qarn_core::Secret& token,
                                                  const std::string& session, bool first);
  qarn_core::Awaitable<Result<Response>> gone(Refusal refusal, const Sent& sent, const qarn_core::Secret& token,
                                              const std::string& session, bool first);
  qarn_core::Awaitable<Result<Repair>> repair(Refusal refusal, const qarn_core::Secret& token,
                                              const std::string& session, bool first);
  // Registers this device's key pair again: true when the service took it
  // under this device's own id, else the refusal to latch.
  qarn_core::Awaitable<Result<std::variant<bool, Refusal>>> register_again(const qarn_core::Secret& token);
  qarn_core::Awaitable<void> hand_over_all(const qarn_core::Secret& token);
  // False when the round must stop (the service could not be reached).
  qarn_core::Awaitable<bool> hand_over(const nlohmann::json& entry, const qarn_core::Secret& token,
                                       const std::optional<qarn_core::Secret>& code);

  std::string device_id_;
  std::optional<CloudStore> store_;
  std::shared_ptr<Transport> inner_;
  std::shared_ptr<BearerSource> bearer_;
  qarn_core::Key sync_key_;
  Clock clock_;
  mutable std::mutex gate_mutex_;
  Gate gate_;
  // Held while a forgotten device is repaired.
  qarn_support::AsyncLock permit_;
  std::atomic<std::uint64_t> poll_interval_ms_{kFirstPollIntervalMs};
  std::atomic<bool> handing_over_{false};
};

// The transport of a `cloud` configuration over HTTPS to its address.
std::shared_ptr<Transport> transport_over(std::shared_ptr<Transport> inner, const SyncConfig& config,
                                          std::shared_ptr<BearerSource> bearer);

}  // namespace qarn_sync::cloud
