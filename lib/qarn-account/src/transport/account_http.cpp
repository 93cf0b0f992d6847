// libcurl's side of the account transport. A share handle pools the
// connections of every exchange; each exchange runs on the blocking pool.
#include <algorithm>
#include <array>
#include <mutex>

#include <fmt/core.h>
#include <sodium.h>

#include "qarn_account/transport/account_transport.hpp"
#include "qarn_support/blocking.hpp"
#include "qarn_support/curl_handles.hpp"

namespace qarn_account::transport {

struct HttpTransport::Connections {
  explicit Connections(CURLSH* handle) : share(handle) {}
  ~Connections() { curl_share_cleanup(share); }
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Connections*>(self)->locks[static_cast<std::size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Connections*>(self)->locks[static_cast<std::size_t>(data)].unlock();
  }

  CURLSH* share;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
};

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

qarn_support::Result<Response, NetError> exchange(const HttpTransport::Connections& connections,
                                                  const Request& request) {
  qarn_support::curl::Easy easy(curl_easy_init());
  if (!easy) return std::unexpected(NetError{"the HTTP client could not start"});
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
  curl_easy_setopt(c, CURLOPT_SHARE, connections.share);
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
  const CURLcode code = curl_easy_perform(c);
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
  CURLSH* share = curl_share_init();
  if (share == nullptr) return std::unexpected(NetError{"Could not set up HTTPS: out of memory."});
  auto connections = std::make_shared<Connections>(share);
  curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Connections::lock);
  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Connections::unlock);
  curl_share_setopt(share, CURLSHOPT_USERDATA, connections.get());
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  return std::shared_ptr<HttpTransport>(new HttpTransport(std::move(connections)));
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
