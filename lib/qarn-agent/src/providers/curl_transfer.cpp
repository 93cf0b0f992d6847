#include "curl_transfer.hpp"

#include <curl/curl.h>

#include <atomic>
#include <memory>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "qarn_support/blocking.hpp"

namespace qarn_agent::providers::curl {
namespace {

namespace asio = boost::asio;

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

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
class Transfer {
 public:
  Transfer(const HttpLimits& limits, HttpRequest request, std::string body)
      : limits_(limits), request_(std::move(request)), body_(std::move(body)), multi_(curl_multi_init()) {}

  // From the caller's thread: stop now, and wake the wait if it has begun.
  void cancel() {
    cancelled_ = true;
    if (multi_) curl_multi_wakeup(multi_.get());
  }

  qarn_support::Result<Reply, Failure> perform() {
    Easy easy(curl_easy_init());
    if (!multi_ || !easy) return std::unexpected(Failure{"the HTTP client could not start"});
    HeaderList headers;
    auto add = [&](const char* line) {
      if (auto* next = curl_slist_append(headers.get(), line)) {
        (void)headers.release();  // owned again through `next`, the list's head
        headers.reset(next);
      }
    };
    add("Content-Type: application/json");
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
    curl_easy_setopt(c, CURLOPT_URL, request_.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body_.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.total.count()));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connect.count()));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);

    CURLcode code = run(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_multi_remove_handle(multi_.get(), c);
    if (cancelled_) return std::unexpected(Failure{"the request was cancelled", status != 0});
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

  // Drives the one transfer until it ends or is cancelled; the wait wakes
  // at least once a second and at once on `cancel`.
  CURLcode run(CURL* c) {
    if (curl_multi_add_handle(multi_.get(), c) != CURLM_OK) return CURLE_FAILED_INIT;
    while (!cancelled_) {
      int running = 0;
      if (curl_multi_perform(multi_.get(), &running) != CURLM_OK) return CURLE_FAILED_INIT;
      if (running == 0) break;
      if (curl_multi_poll(multi_.get(), nullptr, 0, 1000, nullptr) != CURLM_OK) return CURLE_FAILED_INIT;
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_.get(), &left)) {
      if (msg->msg == CURLMSG_DONE) return msg->data.result;
    }
    return CURLE_ABORTED_BY_CALLBACK;
  }

  HttpLimits limits_;
  HttpRequest request_;
  std::string body_;
  Multi multi_;
  std::atomic<bool> cancelled_ = false;
};

struct Outcome {
  std::optional<qarn_support::Result<Reply, Failure>> result;
};

// Runs the transfer on the blocking pool and completes on the caller's own
// executor. A cancellation of the caller reaches the transfer, which then
// ends at once; the caller still gets exactly one completion.
template <class Token>
auto async_perform(std::shared_ptr<Transfer> transfer, std::shared_ptr<Outcome> outcome, Token&& token) {
  return asio::async_initiate<Token, void()>(
      [](auto handler, std::shared_ptr<Transfer> transfer, std::shared_ptr<Outcome> outcome) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        if (slot.is_connected()) slot.assign([transfer](asio::cancellation_type) { transfer->cancel(); });
        auto home = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
        asio::post(qarn_support::blocking_pool(), [handler = std::move(handler), home, transfer, outcome]() mutable {
          outcome->result.emplace(transfer->perform());
          asio::post(home, [handler = std::move(handler)]() mutable {
            asio::get_associated_cancellation_slot(handler).clear();
            std::move(handler)();
          });
        });
      },
      token, std::move(transfer), std::move(outcome));
}

}  // namespace

std::optional<std::string> global_setup() {
  static const std::optional<std::string> failure = []() -> std::optional<std::string> {
    if (CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) return curl_easy_strerror(code);
    const auto* info = curl_version_info(CURLVERSION_NOW);
    if (info == nullptr || (info->features & CURL_VERSION_SSL) == 0) return "libcurl was built without TLS";
    return std::nullopt;
  }();
  return failure;
}

boost::asio::awaitable<qarn_support::Result<Reply, Failure>> post(const HttpLimits& limits, HttpRequest request,
                                                                   std::string body) {
  auto transfer = std::make_shared<Transfer>(limits, std::move(request), std::move(body));
  auto outcome = std::make_shared<Outcome>();
  co_await async_perform(transfer, outcome, asio::use_awaitable);
  co_return std::move(*outcome->result);
}

}  // namespace qarn_agent::providers::curl
