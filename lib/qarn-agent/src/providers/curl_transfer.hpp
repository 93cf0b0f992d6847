// One HTTP POST or GET on libcurl, run on the blocking pool on a connection
// its client keeps. The caller's awaiting can be cancelled: the transfer then
// stops at once (its wait is woken), so a cancelled chat call never keeps a
// connection open. libcurl stays inside curl_transfer.cpp.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qarn_agent/providers/http.hpp"

namespace qarn_agent::providers::curl {

struct Reply {
  std::uint16_t status = 0;
  std::string body;  // the bytes as received
};

// Why no whole reply came back: the client's text (the URL already removed)
// and whether an answer had begun to arrive.
struct Failure {
  std::string text;
  bool answer_started = false;
};

// Sets up libcurl once for the process; the client's text when it cannot.
std::optional<std::string> global_setup();
// The connections of a new client, none open yet.
std::shared_ptr<qarn_support::curl::Connections> new_connections();

// On a connection `client` keeps, or a new one it keeps afterwards.
boost::asio::awaitable<qarn_support::Result<Reply, Failure>> post(const HttpClient& client, HttpRequest request,
                                                                   std::string body);
// A GET without a body; the request's headers are sent as given.
boost::asio::awaitable<qarn_support::Result<Reply, Failure>> get(const HttpClient& client, HttpRequest request);

}  // namespace qarn_agent::providers::curl
