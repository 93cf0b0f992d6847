// The client side of the relay protocol: JSON requests under "/v1/" over a
// shared transport. The sync client, the hand-off job lease, the invites and
// the app's device commands make their requests through it. A `RelayApi` is
// a short-lived view holding no state of its own; several may be in flight
// on one transport at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_core/runtime/runtime.hpp"
#include "qarn_sync/transport.hpp"

namespace qarn_sync {

// One entry of a pull page.
struct PulledOp {
  std::string seq;  // the relay's position, kept as text
  std::string op_id;
  std::string blob;  // the sealed frame in standard Base64
  std::optional<std::string> device;

  friend bool operator==(const PulledOp&, const PulledOp&) = default;
};

struct Pulled {
  std::vector<PulledOp> ops;
  std::optional<std::int64_t> head;
};

// One member of a push body's "ops".
struct PushEntry {
  std::string op_id;
  std::string device;
  std::string blob;
};

struct DeviceInfo {
  std::string device_id;
  std::string name;  // at most 64 characters; empty when the relay gives none
  std::optional<std::int64_t> last_seen_ms;
};

// What a relay offers, each member read leniently and forced into its bounds.
struct Capabilities {
  std::uint32_t version = 2;
  bool blobs = false;
  bool invites = false;
  bool long_poll = true;
  std::uint64_t max_blob_bytes = 0;
  std::uint64_t poll_hint_s = 60;
  std::uint64_t push_hint_bytes = 3'145'728;
  std::uint64_t max_push_ops = 100;
  std::uint64_t max_part_bytes = 8'389'632;

  static Capabilities read(const nlohmann::json& reply);
  // A self-hosted relay that answers "/v1/capabilities" with 404.
  static Capabilities self_hosted_default();
};

inline constexpr std::chrono::seconds kRelayTimeout{60};

// The longest position a pull takes from a relay server. A sync folder's
// position is its own cursor, made on this computer with one entry per
// device folder (about 33 bytes each), so a folder allows what about
// 30,000 device folders need rather than cutting a large group off.
inline constexpr std::size_t kMaxRelayPositionBytes = 4096;
inline constexpr std::size_t kMaxFolderPositionBytes = 1'048'576;

class RelayApi {
 public:
  // `token` is the device token of a self-hosted device, sent as bearer on
  // every request; empty for the hosted service (its transport adds the
  // account's) and for the sync folder.
  RelayApi(std::shared_ptr<Transport> transport, std::string_view token)
      : transport_(std::move(transport)), token_(token) {}

  // One request; the status is not judged here. A 2xx reply that is not
  // JSON is refused; any other reply that is not JSON reads as null.
  qarn_core::Awaitable<Result<std::pair<std::uint16_t, nlohmann::json>>> call(Method method, std::string path,
                                                                              std::optional<nlohmann::json> body,
                                                                              std::chrono::milliseconds timeout);
  // The refusal of a reply: its "error" with the token taken out, cut to 200
  // characters, and its "code" when well formed.
  SyncError refused(std::uint16_t status, const nlohmann::json& reply) const;
  // A device id fit to stand in a path; checked before anything is sent.
  static Result<void> check_device_path(std::string_view id);

  qarn_core::Awaitable<Result<Pulled>> pull(std::string after, std::uint32_t limit, std::uint64_t wait_s);
  qarn_core::Awaitable<Result<std::vector<std::int64_t>>> push(std::vector<PushEntry> entries);
  qarn_core::Awaitable<Result<std::vector<DeviceInfo>>> list_devices();
  qarn_core::Awaitable<Result<void>> remove_device(std::string id);
  // True when granted; a 409 is an answer (another device holds the job),
  // not an error. Release passes no length.
  qarn_core::Awaitable<Result<bool>> lease(std::string job, std::string action,
                                           std::optional<std::chrono::duration<double>> length);

 private:
  std::shared_ptr<Transport> transport_;
  qarn_core::Secret token_;  // wiped when the view goes
};

// The application/x-www-form-urlencoded byte serialiser of the WHATWG URL
// Standard, for positions that stand in a query.
std::string form_encode(std::string_view text);

}  // namespace qarn_sync
