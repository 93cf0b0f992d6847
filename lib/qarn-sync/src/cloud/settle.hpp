// What `connect` and `poll_key` share: turning the service's key state for
// this device into a finished or a waiting connection.
#pragma once

#include <nlohmann/json.hpp>

#include "client/blocking_step.hpp"
#include "qarn_sync/cloud/connect.hpp"
#include "qarn_sync/cloud/service.hpp"

namespace qarn_sync::cloud {

qarn_core::Awaitable<Result<Connection>> settle(Cloud cloud, std::string device_id, nlohmann::json key_state);

// The service's refusal of a request this module made.
inline bool refused_with(std::uint16_t status, const nlohmann::json& reply, std::uint16_t want_status,
                         std::string_view code) {
  return status == want_status && reply_code(reply) == code;
}

}  // namespace qarn_sync::cloud
