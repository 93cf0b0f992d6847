// How the self-updater reaches the update site. The web check talks only to
// `WebFetch`, so a fake can stand in for the site; `Https` is the real one,
// over the plain HTTPS GET client, and fetches nothing but update addresses.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "qarn_account/transport/public_get.hpp"
#include "qarn_support/result.hpp"

namespace corvane::updater::web {

struct FetchError {
  enum class Kind {
    // No answer, a refused address, a status other than 200, a write failure.
    Unreachable,
    // The answer is larger than the byte limit.
    TooBig,
  };
  Kind kind;
  std::string text;  // for the log (Unreachable)

  static FetchError unreachable(std::string text) { return {Kind::Unreachable, std::move(text)}; }
  static FetchError too_big() { return {Kind::TooBig, {}}; }
};

class WebFetch {
 public:
  virtual ~WebFetch() = default;
  // The whole answer body.
  virtual qarn_support::Result<std::string, FetchError> get(const std::string& url, std::uint64_t limit) = 0;
  // Writes the body into `file`, which must not exist yet; the bytes written.
  virtual qarn_support::Result<std::uint64_t, FetchError> download(const std::string& url,
                                                                   const std::filesystem::path& file,
                                                                   std::uint64_t limit) = 0;
};

class Https final : public WebFetch {
 public:
  explicit Https(qarn_account::transport::PublicGet client) : client_(std::move(client)) {}

  // One GET of an update address, blocking the caller until it ends.
  qarn_support::Result<std::uint64_t, FetchError> fetch(const std::string& url, std::uint64_t limit, long timeout_secs,
                                                        const qarn_account::transport::BodyWriter& write) const;

  qarn_support::Result<std::string, FetchError> get(const std::string& url, std::uint64_t limit) override;
  qarn_support::Result<std::uint64_t, FetchError> download(const std::string& url, const std::filesystem::path& file,
                                                           std::uint64_t limit) override;

 private:
  qarn_account::transport::PublicGet client_;
};

// An `Https` whose user agent is "Orvek/" and the running version, or why
// HTTPS could not be set up.
qarn_support::Result<std::unique_ptr<WebFetch>, std::string> fetcher();

}  // namespace corvane::updater::web
