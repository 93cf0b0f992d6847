#include "qarn_account/transport/public_get.hpp"

#include <fmt/core.h>

#include "qarn_support/curl_handles.hpp"

namespace qarn_account::transport {
namespace {

// One transfer's progress, shared with libcurl's write callback.
struct PublicTransfer {
  CURL* easy = nullptr;
  std::uint64_t limit = 0;
  const BodyWriter* write = nullptr;
  std::uint64_t total = 0;
  bool checked_head = false;
  std::optional<GetError> stopped;
};

long public_status(CURL* easy) {
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

size_t public_on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<PublicTransfer*>(user);
  const size_t n = size * count;
  if (!transfer.checked_head) {
    transfer.checked_head = true;
    // Nothing of a refused answer reaches the writer.
    if (long status = public_status(transfer.easy); status != 200) {
      transfer.stopped = GetError{GetError::Kind::UnexpectedStatus, {}, static_cast<std::uint16_t>(status)};
      return 0;
    }
    curl_off_t stated = -1;
    curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &stated);
    if (stated >= 0 && static_cast<std::uint64_t>(stated) > transfer.limit) {
      transfer.stopped = GetError{GetError::Kind::TooBig, {}};
      return 0;
    }
  }
  transfer.total += n;
  if (transfer.total > transfer.limit) {
    transfer.stopped = GetError{GetError::Kind::TooBig, {}};
    return 0;
  }
  if (auto failed = (*transfer.write)(std::string_view(data, n))) {
    transfer.stopped = GetError{GetError::Kind::WriterFailed, std::move(*failed)};
    return 0;
  }
  return n;
}

// libcurl's texts may name the host or the address; the caller logs them
// beside its own wording, so only the kind of failure is kept.
std::string public_failure_text(CURLcode code, const char* detail, const std::string& url) {
  std::string text = detail[0] != '\0' ? detail : curl_easy_strerror(code);
  for (auto at = text.find(url); at != std::string::npos; at = text.find(url)) text.replace(at, url.size(), "the address");
  return text;
}

}  // namespace

qarn_support::Result<PublicGet, std::string> PublicGet::create(std::string user_agent, std::optional<TestRoute> route) {
  if (auto failed = qarn_support::curl::global_setup())
    return std::unexpected(fmt::format("Could not set up HTTPS: {}.", *failed));
  return PublicGet(std::make_shared<const Settings>(Settings{std::move(user_agent), std::move(route)}));
}

qarn_support::Result<std::uint64_t, GetError> PublicGet::get(const std::string& url, long timeout_secs,
                                                              std::uint64_t limit, const BodyWriter& write) const {
  qarn_support::curl::Easy easy(curl_easy_init());
  if (!easy) return std::unexpected(GetError{GetError::Kind::RequestFailed, "the HTTP client could not start"});
  CURL* c = easy.get();
  char detail[CURL_ERROR_SIZE] = {};
  PublicTransfer transfer{c, limit, &write, 0, false, std::nullopt};
  qarn_support::curl::HeaderList connect_to;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 30L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, timeout_secs);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, settings_->user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, public_on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  if (settings_->route) {
    curl_easy_setopt(c, CURLOPT_CAINFO, settings_->route->ca_file.c_str());
    connect_to.reset(curl_slist_append(nullptr, settings_->route->connect_to.c_str()));
    curl_easy_setopt(c, CURLOPT_CONNECT_TO, connect_to.get());
  }
  const CURLcode code = curl_easy_perform(c);
  if (transfer.stopped) return std::unexpected(std::move(*transfer.stopped));
  if (code != CURLE_OK)
    return std::unexpected(GetError{GetError::Kind::RequestFailed, public_failure_text(code, detail, url)});
  // An answer without a body never reached the write callback.
  if (long status = public_status(c); status != 200)
    return std::unexpected(GetError{GetError::Kind::UnexpectedStatus, {}, static_cast<std::uint16_t>(status)});
  return transfer.total;
}

}  // namespace qarn_account::transport
