// libcurl's side of the account transport. Each exchange runs on the
// blocking pool, on connections the transport keeps for its next one.
#include <algorithm>

#include <fmt/core.h>
#include <sodium.h>

#include "qarn_account/transport/account_transport.hpp"
#include "qarn_support/blocking.hpp"
#include "qarn_support/curl_handles.hpp"

namespace qarn_account::transport {

namespace {

struct AccountBody {
  std::string text;
  bool too_large = false;
};

size_t account_on_body(char* data, size_t size, size_t count, void* user) {
  auto& body = *static_cast<AccountBody*>(user);
  const size_t n = size * count;
  if (n > kMaxAnswerBytes - body.text.size()) {
    body.too_large = true;
    return 0;  // libcurl stops with a write error
  }
  body.text.append(data, n);
  return n;
}

void wipe_text(std::string& text) {
  sodium_memzero(text.data(), text.size());
  text.clear();
}

// libcurl's texts may name the address; the caller never shows them, but
// they reach the log.
std::string account_failure_text(CURLcode code, const char* detail, const std::string& url) {
  std::string text = detail[0] != '\0' ? detail : curl_easy_strerror(code);
  for (auto at = text.find(url); at != std::string::npos; at = text.find(url)) text.replace(at, url.size(), "the address");
  return text;
}

qarn_support::Result<Response, NetError> exchange(qarn_support::curl::Connections& connections,
                                                  const Request& request) {
  // The handle ends before its slot goes back: it is the share's until then.
  auto slot = connections.take();
  qarn_support::curl::Easy easy(curl_easy_init());
  if (!easy || !slot) return std::unexpected(NetError{"the HTTP client could not start"});
  CURL* c = easy.get();
  qarn_support::curl::HeaderList headers;
  auto add = [&headers](const std::string& line) {
    if (auto* next = curl_slist_append(headers.get(), line.c_str())) {
      (void)headers.release();  // owned again through `next`, the list's head
      headers.reset(next);
    }
  };
  add(request.body ? "Content-Type: application/json" : "Content-Type:");
  add("Expect:");
  if (request.bearer) {
    std::string line = fmt::format("Authorization: Bearer {}", request.bearer->text());
    add(line);
    wipe_text(line);  // the list holds its own copy
  }
  char detail[CURL_ERROR_SIZE] = {};
  AccountBody body;
  curl_easy_setopt(c, CURLOPT_SHARE, slot->share.get());
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body ? request.body->c_str() : "");
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body ? request.body->size() : 0));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent.data());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 15L);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxAnswerBytes));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, account_on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  const CURLcode code = qarn_support::curl::drive(slot->multi.get(), c);
  if (body.too_large || code == CURLE_FILESIZE_EXCEEDED)
    return std::unexpected(NetError{"the account server's answer was too large"});
  if (code != CURLE_OK) return std::unexpected(NetError{account_failure_text(code, detail, request.url)});
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return Response{static_cast<std::uint16_t>(std::clamp(status, 0L, 65535L)), std::move(body.text)};
}

}  // namespace

qarn_support::Result<std::shared_ptr<HttpTransport>, NetError> HttpTransport::create() {
  if (auto failed = qarn_support::curl::global_setup())
    return std::unexpected(NetError{fmt::format("Could not set up HTTPS: {}.", *failed)});
  return std::shared_ptr<HttpTransport>(new HttpTransport(std::make_shared<qarn_support::curl::Connections>()));
}

HttpTransport::~HttpTransport() = default;

qarn_core::Awaitable<qarn_support::Result<Response, NetError>> HttpTransport::send(Request request) {
  // The pool thread shares the request and the connections, so a caller
  // that gives up leaves both whole until the exchange ends.
  auto shared = std::make_shared<Request>(std::move(request));
  auto work = [connections = connections_, shared] { return exchange(*connections, *shared); };
  auto done = co_await qarn_support::blocking(std::move(work));
  if (!done) co_return std::unexpected(NetError{"the HTTP exchange stopped: " + done.error().what});
  co_return std::move(*done);
}

}  // namespace qarn_account::transport
