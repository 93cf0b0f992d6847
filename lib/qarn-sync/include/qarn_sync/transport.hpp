// The one door through which sync reaches a sync server: one request in, one
// reply out. The relay client, the hosted-account connection and the
// recording transfers hold a shared `Transport` and never know whether an
// HTTPS server or a folder kept in step by a cloud drive answers. This header
// has the request and reply records, the wrapper that adds the account
// token, the address check, and `open`, which picks the transport of a saved
// configuration. The HTTPS transport is in http_transport.hpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qarn_core/db/db.hpp"
#include "qarn_core/keys/seal.hpp"
#include "qarn_core/runtime/runtime.hpp"
#include "qarn_sync/config.hpp"
#include "qarn_sync/error.hpp"

namespace qarn_sync {

enum class Method { Get, Post, Delete, Put, Patch, Head };

struct Request {
  Method method = Method::Get;
  // Appended to the server's base address as it is; relay paths begin "/v1/".
  std::string path;
  // JSON text, or raw part bytes for recording uploads.
  std::optional<std::string> body;
  // Wiped when the request is dropped.
  std::optional<qarn_core::Secret> bearer;
  // Bounds the whole exchange: connecting, sending and reading the reply.
  std::chrono::milliseconds timeout{60'000};
};

// Every HTTP status, 4xx and 5xx included, is a reply; the caller judges it.
struct Response {
  std::uint16_t status = 0;
  std::string body;
};

// Shared by several tasks at once: implementations are thread-safe.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual qarn_core::Awaitable<Result<Response>> send(Request request) = 0;
  // The folder behind the transport; none for network transports.
  virtual std::optional<std::filesystem::path> local_dir() const = 0;
};

// What the hosted transport needs to reach sync state rows and secrets.
struct CloudStore {
  std::filesystem::path data_dir;
  std::shared_ptr<qarn_core::Db> db;
};

// The user's account token, asked again before every request so that a new
// sign-in is used from the next request on.
class BearerSource {
 public:
  virtual ~BearerSource() = default;
  virtual qarn_core::Awaitable<Result<qarn_core::Secret>> bearer() = 0;
  // None for a source without a library behind it: the hosted transport
  // then cannot repair the device or read the recovery code.
  virtual std::optional<CloudStore> store() const = 0;
};

// Adds the account token to every request and takes it out of every reply,
// so a server that echoes it never puts it into a log or onto the screen.
class WithBearer final : public Transport {
 public:
  WithBearer(std::shared_ptr<Transport> inner, std::shared_ptr<BearerSource> source)
      : inner_(std::move(inner)), source_(std::move(source)) {}
  qarn_core::Awaitable<Result<Response>> send(Request request) override;
  std::optional<std::filesystem::path> local_dir() const override { return inner_->local_dir(); }

 private:
  std::shared_ptr<Transport> inner_;
  std::shared_ptr<BearerSource> source_;
};

// What `open` needs beyond the configuration. A method whose connector is
// missing cannot be opened.
struct Connectors {
  std::shared_ptr<BearerSource> bearer;  // the hosted service
  std::function<Result<std::shared_ptr<Transport>>(const SyncConfig&)> folder;
};

inline constexpr std::string_view kNotHttps = "The sync server address must start with https://.";
inline constexpr std::string_view kTooLarge = "The sync server sent a reply that is too large.";
inline constexpr std::string_view kNotAvailable = "This way of syncing is not available yet.";
inline constexpr std::string_view kRedacted = "[redacted]";

// Replaces every occurrence of `token` in `body` with "[redacted]". A body
// without the token stays byte for byte as it was, even when it is not UTF-8.
void scrub(std::string& body, std::string_view token);

// The address trimmed, parsed as a URL and written back in its normal form
// without trailing "/": https to any host, plain http only to this computer
// (localhost, 127.0.0.1, [::1]); no user name, password, query or fragment.
Result<std::string> check_relay_url(std::string_view address);

namespace transport {

// The transport of the configuration's method: "self_hosted" is HTTPS to the
// user's relay (the relay client adds the device token itself), "cloud" the
// hosted service through the account's token, "folder" what the folder
// connector answers.
Result<std::shared_ptr<Transport>> open(const SyncConfig& config, const Connectors& connectors);

}  // namespace transport
}  // namespace qarn_sync
