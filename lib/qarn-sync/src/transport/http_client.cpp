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
  return std::shared_ptr<Client>(new Client(std::move(ca_file)));
}

namespace http {

Exchange::Exchange(std::shared_ptr<const HttpTransport::Client> client, std::string url, std::string host,
                   Request request)
    : client_(std::move(client)),
      url_(std::move(url)),
      host_(std::move(host)),
      request_(std::move(request)) {}

void Exchange::stop() { stop_.raise(); }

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

Result<Response> Exchange::perform() {
  // The handle ends before its slot goes back: it is the share's until then.
  auto slot = client_->connections().take();
  Easy easy(curl_easy_init());
  if (!easy || !slot) return std::unexpected(SyncError::unreachable("the HTTP client could not start"));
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
  curl_easy_setopt(c, CURLOPT_SHARE, slot->share.get());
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

  const CURLcode code = stop_.drive(slot->multi.get(), c);
  if (stop_.raised()) return std::unexpected(SyncError::unreachable("the request was cancelled"));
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
