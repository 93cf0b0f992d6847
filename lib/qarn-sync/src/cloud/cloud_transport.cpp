// The hosted transport's request: the gate before the service is asked,
// then what each reply of the service does to the gate.
#include "qarn_sync/cloud/cloud_transport.hpp"

#include <sodium.h>

#include <nlohmann/json.hpp>

#include <boost/asio/system_executor.hpp>

#include "qarn_sync/cloud/connect_state.hpp"
#include "qarn_sync/cloud/device_keys.hpp"
#include "qarn_sync/cloud/service.hpp"
#include "relay_api/json_read.hpp"

namespace qarn_sync::cloud {
namespace {

constexpr std::uint64_t kShortestPollHintS = 5;
constexpr std::uint64_t kLongestPollHintS = 3'600;

bool is_push(const Sent& sent) { return sent.method == Method::Post && sent.path == "/v1/ops"; }

bool is_pull(const Sent& sent) {
  return sent.method == Method::Get && (sent.path == "/v1/ops" || sent.path.starts_with("/v1/ops?"));
}

bool says_keys_pending(std::string_view body) {
  const auto reply = nlohmann::json::parse(body, nullptr, false);
  const auto* pending = relay_json::member(reply, "keys_pending");
  return pending != nullptr && pending->is_boolean() && pending->get<bool>();
}

struct RoundRunning {
  std::atomic<bool>& flag;
  ~RoundRunning() { flag.store(false); }
};

}  // namespace

Response Refusal::response() const {
  nlohmann::ordered_json body;
  body["code"] = code;
  body["error"] = sentence(status, code).value_or("");
  return Response{.status = status, .body = body.dump()};
}

Request Sent::request(std::string_view token) const {
  Request request{.method = method, .path = path, .body = body, .timeout = timeout};
  request.bearer.emplace(token);
  return request;
}

std::uint64_t after_midnight(std::uint64_t now_ms, std::uint32_t random) {
  return now_ms / kDayMs * kDayMs + kDayMs + static_cast<std::uint64_t>(random % 601) * 1'000;
}

CloudTransport::CloudTransport(std::shared_ptr<Transport> inner, const SyncConfig& config,
                               std::shared_ptr<BearerSource> bearer, Clock clock)
    : device_id_(config.device_id),
      store_(bearer->store()),
      inner_(std::move(inner)),
      bearer_(std::move(bearer)),
      sync_key_(config.key),
      clock_(std::move(clock)),
      // Waiting for the permit needs no executor of the transport's own.
      permit_(boost::asio::any_io_executor(boost::asio::system_executor())) {}

CloudTransport::~CloudTransport() = default;

std::shared_ptr<Transport> transport_over(std::shared_ptr<Transport> inner, const SyncConfig& config,
                                          std::shared_ptr<BearerSource> bearer) {
  return std::make_shared<CloudTransport>(std::move(inner), config, std::move(bearer));
}

std::uint64_t CloudTransport::now() const { return clock_ ? clock_() : now_ms(); }

Gate CloudTransport::gate() const {
  std::lock_guard lock(gate_mutex_);
  return gate_;
}

void CloudTransport::hold_pushes(std::uint64_t until_ms, Refusal refusal) {
  std::lock_guard lock(gate_mutex_);
  gate_.hold = PushHold{until_ms, refusal};
}

Response CloudTransport::latch(Refusal refusal) {
  std::lock_guard lock(gate_mutex_);
  gate_.latch = LatchedForGood{refusal};
  return refusal.response();
}

void CloudTransport::note_poll_hint(std::string_view body) {
  const auto reply = nlohmann::json::parse(body, nullptr, false);
  const auto* hint = relay_json::member(reply, "poll_hint_s");
  if (hint == nullptr) return;
  const auto seconds = relay_json::unsigned_whole(*hint);
  if (seconds && *seconds >= kShortestPollHintS && *seconds <= kLongestPollHintS)
    poll_interval_ms_.store(*seconds * 1'000);
}

std::optional<Response> CloudTransport::answered_here(const Sent& sent, const std::string& session) {
  std::lock_guard lock(gate_mutex_);
  if (const auto* for_good = std::get_if<LatchedForGood>(&gate_.latch)) return for_good->refusal.response();
  if (const auto* for_session = std::get_if<LatchedForSession>(&gate_.latch)) {
    // The user signed in again: the new session may try.
    if (for_session->session == session) return for_session->refusal.response();
    gate_.latch = std::monostate{};
  }
  if (is_push(sent) && gate_.hold) {
    if (now() < gate_.hold->until_ms) return gate_.hold->refusal.response();
    gate_.hold.reset();
  }
  return std::nullopt;
}

qarn_core::Awaitable<Result<Response>> CloudTransport::send(Request request) {
  auto asked = bearer_->bearer();
  auto token = co_await std::move(asked);
  if (!token) co_return std::unexpected(std::move(token).error());
  const std::string session = session_fingerprint(token->text());
  const Sent sent{.path = std::move(request.path),
                  .body = std::move(request.body),
                  .timeout = request.timeout,
                  .method = request.method};
  if (auto local = answered_here(sent, session)) co_return std::move(*local);
  auto exchanged = exchange(sent, *token, session, true);
  co_return co_await std::move(exchanged);
}

qarn_core::Awaitable<Result<Response>> CloudTransport::exchange(const Sent& sent, const qarn_core::Secret& token,
                                                                const std::string& session, bool first) {
  auto sending = inner_->send(sent.request(token.text()));
  auto reply = co_await std::move(sending);
  if (!reply) co_return std::unexpected(std::move(reply).error());
  scrub(reply->body, token.text());

  if (reply->status >= 200 && reply->status <= 299) {
    if (sent.method == Method::Get && sent.path == "/v1/capabilities") note_poll_hint(reply->body);
    if (is_pull(sent) && says_keys_pending(reply->body) && !handing_over_.exchange(true)) {
      // Cleared however the round ends, an abandoned pull included.
      const RoundRunning running{handing_over_};
      auto round = hand_over_all(token);
      co_await std::move(round);
    }
    co_return std::move(*reply);
  }

  auto value = nlohmann::json::parse(reply->body, nullptr, false);
  if (value.is_discarded()) value = nullptr;
  const auto code = reply_code(value);
  const auto canonical = code_of(reply->status, code);
  if (!canonical) co_return std::move(*reply);
  const Refusal refusal{*canonical, reply->status};
  const auto& known = *canonical;
  if (known == codes::kBusy || known == codes::kRateLimited) {
    hold_pushes(now() + kBusyHoldMs, refusal);
  } else if (known == codes::kDayLimit || known == codes::kSyncPaused) {
    hold_pushes(after_midnight(now(), randombytes_random()), refusal);
  } else if (known == codes::kQuotaFull) {
    if (is_push(sent)) hold_pushes(now() + poll_interval_ms(), refusal);
  } else if (known == codes::kSignedOut || known == codes::kSignInNeeded) {
    std::lock_guard lock(gate_mutex_);
    gate_.latch = LatchedForSession{session, refusal};
  } else if (known == codes::kNoKey || known == codes::kNoDevice) {
    auto repaired = gone(refusal, sent, token, session, first);
    co_return co_await std::move(repaired);
  }
  co_return refusal.response();
}

}  // namespace qarn_sync::cloud
