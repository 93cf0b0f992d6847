// The HTTPS fetcher of the model installer, on libcurl.
#include <curl/curl.h>

#include <fmt/core.h>

#include <cstdio>
#include <memory>
#include <mutex>

#include "corvane_engine/models/install.hpp"

namespace corvane_engine::models {
namespace {

struct Transfer {
  ByteSink* sink;
  std::optional<Failure> write_failure;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  auto taken = t->sink->write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), n));
  if (!taken) {
    t->write_failure = taken.error();
    return 0;  // makes curl stop with a write error
  }
  // A sink past its expected size has what it needs to fail the check.
  if (t->sink->full()) return 0;
  return n;
}

Outcome<> fetch(const std::string& url, ByteSink& sink, const std::filesystem::path* ca_file) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  std::fprintf(stderr, "corvane-engine: downloading %s\n", url.c_str());
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return failed(fmt::format("download of {} failed", url), "cannot start the HTTP client");

  char error_text[CURL_ERROR_SIZE] = {};
  Transfer transfer{&sink, std::nullopt};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  // HTTPS only, redirects included: a redirect to plain HTTP would hand the
  // integrity of the transfer to the network.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // Each wait for data may take at most 60 s; the whole transfer has no limit.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "corvane-engine/0.6.2");
  if (ca_file != nullptr) curl_easy_setopt(c, CURLOPT_CAINFO, ca_file->c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);

  CURLcode rc = curl_easy_perform(c);
  if (rc == CURLE_WRITE_ERROR && sink.full() && !transfer.write_failure) rc = CURLE_OK;
  if (rc != CURLE_OK) {
    std::string why = error_text[0] != '\0' ? error_text : curl_easy_strerror(rc);
    if (transfer.write_failure) return failed(fmt::format("download of {} broke off", url), transfer.write_failure->chain());
    curl_off_t received = 0;
    curl_easy_getinfo(c, CURLINFO_SIZE_DOWNLOAD_T, &received);
    // Failures once the body has started are a broken transfer; before it,
    // the request itself failed.
    const bool body_started = received > 0 || rc == CURLE_OPERATION_TIMEDOUT || rc == CURLE_RECV_ERROR ||
                              rc == CURLE_PARTIAL_FILE;
    return failed(fmt::format("download of {} {}", url, body_started ? "broke off" : "failed"), why);
  }
  std::fprintf(stderr, "corvane-engine: downloaded %s\n", url.c_str());
  return {};
}

}  // namespace

Outcome<> download(const std::string& url, ByteSink& sink) { return fetch(url, sink, nullptr); }

Outcome<> download_with_ca(const std::string& url, ByteSink& sink, const std::filesystem::path& ca_file) {
  return fetch(url, sink, &ca_file);
}

}  // namespace corvane_engine::models
