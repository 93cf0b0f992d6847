#include "transport/http_client.hpp"

#include <fmt/core.h>
#include <sodium.h>

#include <algorithm>

namespace qarn_sync {
namespace {

using qarn_support::curl::Easy;
using qarn_support::curl::HeaderList;

void wipe_bytes(std::string& text) {
  sodium_memzero(text.data(), text.size());
  text.clear();
}

const char* verb(Method method) {
  switch (method) {
    case Method::Get:
      return "GET";
    case Method::Post:
      return "POST";
    case Method::Delete:
      return "DELETE";
    case Method::Put:
      return "PUT";
    case Method::Patch:
      return "PATCH";
    case Method::Head:
      return "HEAD";
  }
  return "GET";
}

// Recording parts travel as raw bytes; every other body is JSON.
const char* content_type(const Request& request) {
  if (request.method == Method::Put && request.path.starts_with("/v1/blobs/"))
    return "Content-Type: application/octet-stream";
  return "Content-Type: application/json";
}

}  // namespace

Result<std::shared_ptr<HttpTransport::Client>> HttpTransport::Client::create(
    std::optional<std::filesystem::path> ca_file) {
  if (auto failure = qarn_support::curl::global_setup())
    return std::unexpected(SyncError::config(fmt::format("Could not set up HTTPS: {}.", *failure)));
  CURLSH* share = curl_share_init();
  if (share == nullptr) return std::unexpected(SyncError::config("Could not set up HTTPS: out of memory."));
  std::shared_ptr<Client> client(new Client(share, std::move(ca_file)));
  curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Client::lock);
  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Client::unlock);
  curl_share_setopt(share, CURLSHOPT_USERDATA, client.get());
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  return client;
}

HttpTransport::Client::~Client() { curl_share_cleanup(share_); }

void HttpTransport::Client::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  static_cast<Client*>(self)->locks_[static_cast<std::size_t>(data)].lock();
}

void HttpTransport::Client::unlock(CURL*, curl_lock_data data, void* self) {
  static_cast<Client*>(self)->locks_[static_cast<std::size_t>(data)].unlock();
}

namespace http {

Exchange::Exchange(std::shared_ptr<const HttpTransport::Client> client, std::string url, std::string host,
                   Request request)
    : client_(std::move(client)),
      url_(std::move(url)),
      host_(std::move(host)),
      request_(std::move(request)),
      multi_(curl_multi_init()) {}

void Exchange::stop() {
  cancelled_ = true;
  if (multi_) curl_multi_wakeup(multi_.get());
}

void Exchange::run() { result.emplace(perform()); }

size_t Exchange::on_body(char* data, size_t size, size_t count, void* self) {
  return static_cast<Exchange*>(self)->take(data, size * count);
}

size_t Exchange::take(const char* data, size_t n) {
  if (!sized_) {
    // An announced length over the cap was refused before the body began
    // (CURLOPT_MAXFILESIZE); a false announcement reserves at most 9 MiB.
    sized_ = true;
    curl_off_t announced = -1;
    if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced > 0)
      reply_.reserve(std::min(static_cast<std::size_t>(announced), kMaxReserveBytes));
  }
  if (n > kMaxReplyBytes - reply_.size()) {
    too_large_ = true;
    return 0;  // makes libcurl stop with a write error
  }
  reply_.append(data, n);
  return n;
}

std::string Exchange::without_address(std::string text) const {
  auto drop = [&text](const std::string& part, std::string_view with) {
    if (part.empty()) return;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + with.size()))
      text.replace(at, part.size(), with);
  };
  drop(url_, "");
  drop(host_, "the server");
  while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n')) text.pop_back();
  return text;
}

// Drives the one transfer until it ends or is cancelled; the wait wakes at
// least once a second and at once on `cancel`.
CURLcode Exchange::run(CURL* easy) {
  if (curl_multi_add_handle(multi_.get(), easy) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_ABORTED_BY_CALLBACK;
  while (!cancelled_) {
    int running = 0;
    if (curl_multi_perform(multi_.get(), &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    if (running == 0) {
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_.get(), &left)) {
        if (msg->msg == CURLMSG_DONE) result = msg->data.result;
      }
      break;
    }
    if (curl_multi_poll(multi_.get(), nullptr, 0, 1000, nullptr) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
  }
  curl_multi_remove_handle(multi_.get(), easy);
  return result;
}

Result<Response> Exchange::perform() {
  Easy easy(curl_easy_init());
  if (!multi_ || !easy) return std::unexpected(SyncError::unreachable("the HTTP client could not start"));
  HeaderList headers;
  auto add = [&](const char* line) {
    if (auto* next = curl_slist_append(headers.get(), line)) {
      (void)headers.release();  // owned again through `next`, the list's head
      headers.reset(next);
    }
  };
  // libcurl adds a form type to every POST and waits for a go-ahead before
  // large bodies; neither belongs to this protocol.
  add(request_.body ? content_type(request_) : "Content-Type:");
  add("Expect:");
  std::string bearer_line;
  if (request_.bearer) {
    bearer_line = fmt::format("Authorization: Bearer {}", request_.bearer->text());
    add(bearer_line.c_str());
    wipe_bytes(bearer_line);  // the list holds its own copy from here on
  }

  char error_text[CURL_ERROR_SIZE] = {0};
  CURL* c = easy.get();
  easy_ = c;
  curl_easy_setopt(c, CURLOPT_SHARE, client_->share());
  curl_easy_setopt(c, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, verb(request_.method));
  if (request_.method == Method::Head) curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  if (request_.body) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request_.body->data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body->size()));
  } else if (request_.method != Method::Get && request_.method != Method::Head) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request_.timeout.count()));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 20L);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxReplyBytes));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (client_->ca_file()) curl_easy_setopt(c, CURLOPT_CAINFO, client_->ca_file()->c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Exchange::on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, this);

  const CURLcode code = run(c);
  if (cancelled_) return std::unexpected(SyncError::unreachable("the request was cancelled"));
  if (too_large_ || code == CURLE_FILESIZE_EXCEEDED) {
    wipe_bytes(reply_);
    return std::unexpected(SyncError::unreachable(std::string(kTooLarge)));
  }
  if (code != CURLE_OK) {
    std::string why = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
    return std::unexpected(SyncError::unreachable(without_address(std::move(why))));
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return Response{static_cast<std::uint16_t>(std::clamp(status, 0L, 65535L)), std::move(reply_)};
}

}  // namespace http
}  // namespace qarn_sync
