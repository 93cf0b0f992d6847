// The three requests of the device sign-in (start, poll for the token, sign
// out) and the readers of their answers. The sign-in is the device
// authorization grant with JSON bodies: the user confirms a short code in
// the browser while this computer polls for its token.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "qarn_account/transport/account_transport.hpp"

namespace qarn_account::wire {

inline constexpr std::string_view kClientId = "orvek";
inline constexpr std::string_view kDeviceGrant = "urn:ietf:params:oauth:grant-type:device_code";

struct DeviceStart {
  std::string device_code;
  std::string user_code;  // display form, "ABCD-1234"
  std::string url;        // the page to open
  std::uint64_t interval = 5;      // seconds, 1 to 60
  std::uint64_t expires_in = 900;  // seconds, 60 to 3600
};

namespace poll {
struct Pending {};
struct SlowDown {};
struct Expired {};
struct Denied {};
struct Token {
  qarn_core::Secret token;
};
struct Failed {
  std::string text;  // for the log only
};
}  // namespace poll
using TokenPoll = std::variant<poll::Pending, poll::SlowDown, poll::Expired, poll::Denied, poll::Token, poll::Failed>;

transport::Request device_code_req(std::string_view base);
transport::Request device_token_req(std::string_view base, std::string_view device_code);
transport::Request sign_out_req(std::string_view base, std::string_view token);

// The failure text, for the log, when the answer starts no sign-in.
qarn_support::Result<DeviceStart, std::string> parse_device_code(const transport::Response& response,
                                                                 std::string_view base);
TokenPoll parse_device_token(const transport::Response& response);

// A string value that is not blank, trimmed.
std::optional<std::string> str_of(const nlohmann::json& object, std::string_view key);
// A non-negative integer, or a string holding an unsigned decimal number
// (an optional "+") that fits 64 bits.
std::optional<std::uint64_t> u64_of(const nlohmann::json& object, std::string_view key);

}  // namespace qarn_account::wire
