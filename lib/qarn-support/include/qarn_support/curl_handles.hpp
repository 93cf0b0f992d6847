// libcurl's handles with one owner each, and the process's one libcurl
// set-up, for the program's HTTPS clients (the chat transports, sync). Only
// their sources include this header; they link libcurl themselves.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

namespace qarn_support::curl {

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

// Sets up libcurl once for the process, with TLS; the client's text when it
// cannot. Never undone: transfers may still end while the program exits.
inline std::optional<std::string> global_setup() {
  static const std::optional<std::string> failure = []() -> std::optional<std::string> {
    if (CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) return curl_easy_strerror(code);
    const auto* info = curl_version_info(CURLVERSION_NOW);
    if (info == nullptr || (info->features & CURL_VERSION_SSL) == 0) return "libcurl was built without TLS";
    return std::nullopt;
  }();
  return failure;
}

}  // namespace qarn_support::curl
