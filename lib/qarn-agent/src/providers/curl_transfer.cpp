#include "curl_transfer.hpp"

#include <curl/curl.h>

#include <memory>

#include "qarn_support/blocking.hpp"
#include "qarn_support/curl_handles.hpp"

namespace qarn_agent::providers::curl {
namespace {

using qarn_support::curl::Connections;
using qarn_support::curl::Easy;
using qarn_support::curl::HeaderList;

size_t on_body(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// The client's text without the request's address, and without a full stop
// of its own (the sentence around it has one).
std::string without_url(std::string text, const std::string& url) {
  if (!url.empty()) {
    for (auto at = text.find(url); at != std::string::npos; at = text.find(url, at)) text.erase(at, url.size());
  }
  while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n')) text.pop_back();
  return text;
}

// Everything the pool thread uses, shared so a caller that gives up leaves it
// whole until the thread lets go.
class Transfer final : public qarn_support::StoppableWork {
 public:
  // No body makes the request a GET.
  Transfer(const HttpClient& client, HttpRequest request, std::optional<std::string> body)
      : limits_(client.limits()),
        connections_(client.connections()),
        request_(std::move(request)),
        body_(std::move(body)) {}

  // From the caller's thread: stop now, and wake the wait if it has begun.
  void stop() override { stop_.raise(); }

  void run() override { result.emplace(perform()); }

  std::optional<qarn_support::Result<Reply, Failure>> result;

  qarn_support::Result<Reply, Failure> perform() {
    // The handle ends before its slot goes back: it is the share's until then.
    auto slot = connections_->take();
    Easy easy(curl_easy_init());
    if (!slot || !easy) return std::unexpected(Failure{"the HTTP client could not start"});
    HeaderList headers;
    auto add = [&](const char* line) {
      if (auto* next = curl_slist_append(headers.get(), line)) {
        (void)headers.release();  // owned again through `next`, the list's head
        headers.reset(next);
      }
    };
    if (body_) add("Content-Type: application/json");
    for (const auto& h : request_.headers) add(h.c_str());
    std::string key_line;
    if (request_.key_header) {
      key_line.assign(request_.key_header->text());
      add(key_line.c_str());
      wipe(key_line);  // the list holds its own copy from here on
    }
    char error_text[CURL_ERROR_SIZE] = {0};
    std::string reply;
    CURL* c = easy.get();
    curl_easy_setopt(c, CURLOPT_SHARE, slot->share.get());
    curl_easy_setopt(c, CURLOPT_URL, request_.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    if (body_) {
      curl_easy_setopt(c, CURLOPT_POST, 1L);
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, body_->data());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_->size()));
    } else {
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.total.count()));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connect.count()));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);

    const CURLcode code = stop_.drive(slot->multi.get(), c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (stop_.raised()) return std::unexpected(Failure{"the request was cancelled", status != 0});
    if (code != CURLE_OK) {
      std::string why = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
      return std::unexpected(Failure{without_url(std::move(why), request_.url), status != 0});
    }
    return Reply{static_cast<std::uint16_t>(status), std::move(reply)};
  }

 private:
  static void wipe(std::string& text) {
    volatile char* p = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) p[i] = 0;
    text.clear();
  }

  HttpLimits limits_;
  std::shared_ptr<Connections> connections_;
  HttpRequest request_;
  std::optional<std::string> body_;
  qarn_support::curl::Stop stop_;
};

boost::asio::awaitable<qarn_support::Result<Reply, Failure>> run_transfer(const HttpClient& client,
                                                                           HttpRequest request,
                                                                           std::optional<std::string> body) {
  auto transfer = std::make_shared<Transfer>(client, std::move(request), std::move(body));
  // A cancellation of the caller reaches the transfer, which then ends at once.
  std::shared_ptr<qarn_support::StoppableWork> work = transfer;
  auto running = qarn_support::run_stoppable(std::move(work));
  auto thrown = co_await std::move(running);
  if (thrown || !transfer->result) co_return std::unexpected(Failure{"the HTTP client failed"});
  co_return std::move(*transfer->result);
}

}  // namespace

std::optional<std::string> global_setup() { return qarn_support::curl::global_setup(); }

std::shared_ptr<Connections> new_connections() { return std::make_shared<Connections>(); }

boost::asio::awaitable<qarn_support::Result<Reply, Failure>> post(const HttpClient& client, HttpRequest request,
                                                                   std::string body) {
  std::optional<std::string> posted(std::move(body));
  auto sending = run_transfer(client, std::move(request), std::move(posted));
  co_return co_await std::move(sending);
}

boost::asio::awaitable<qarn_support::Result<Reply, Failure>> get(const HttpClient& client, HttpRequest request) {
  auto sending = run_transfer(client, std::move(request), std::nullopt);
  co_return co_await std::move(sending);
}

}  // namespace qarn_agent::providers::curl
