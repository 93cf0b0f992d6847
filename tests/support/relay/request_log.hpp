// What the loopback test servers share about the requests they get: the
// request as logged, and the injected fault that answers it. Include only
// from the servers' sources (it brings cpp-httplib in).
#pragma once

#include <httplib.h>

#include <optional>
#include <vector>

#include "relay/test_relay.hpp"

namespace qarn_test {

inline RelayRequest logged_request(const httplib::Request& req) {
  RelayRequest seen{req.method, req.target, std::nullopt, std::nullopt, req.body};
  if (req.has_header("Content-Type")) seen.content_type = req.get_header_value("Content-Type");
  if (req.has_header("Authorization")) seen.authorization = req.get_header_value("Authorization");
  return seen;
}

// The first fault whose method and path prefix match, used up once.
inline std::optional<RelayFault> take_fault(std::vector<RelayFault>& faults, const httplib::Request& req) {
  for (auto it = faults.begin(); it != faults.end(); ++it) {
    if ((it->method.empty() || it->method == req.method) && req.path.starts_with(it->path_prefix)) {
      RelayFault fault = *it;
      if (--it->times <= 0) faults.erase(it);
      return fault;
    }
  }
  return std::nullopt;
}

}  // namespace qarn_test
