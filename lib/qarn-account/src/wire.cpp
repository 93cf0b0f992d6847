#include "qarn_account/wire.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/core.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include "qarn_account/address.hpp"
#include "qarn_support/text.hpp"

namespace qarn_account::wire {
namespace {

std::string answered(std::uint16_t status) { return fmt::format("the account server answered {}", status); }

// The letters and digits of a user code, upper-cased.
std::string cleaned_code(std::string_view code) {
  std::string out;
  for (char c : code)
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) out += c;
  return qarn_support::ascii_upper(out);
}

std::string display_code(const std::string& cleaned) {
  if (cleaned.size() != 8) return cleaned;
  return cleaned.substr(0, 4) + "-" + cleaned.substr(4);
}

}  // namespace

transport::Request device_code_req(std::string_view base) {
  return transport::Request::post(std::string(base) + "/api/auth/device/code", {{"client_id", kClientId}});
}

transport::Request device_token_req(std::string_view base, std::string_view device_code) {
  // nlohmann::json keeps object keys sorted, as the server expects them.
  return transport::Request::post(
      std::string(base) + "/api/auth/device/token",
      {{"client_id", kClientId}, {"device_code", device_code}, {"grant_type", kDeviceGrant}});
}

transport::Request sign_out_req(std::string_view base, std::string_view token) {
  return transport::Request::with_bearer(
      transport::Request::post(std::string(base) + "/api/auth/sign-out", nlohmann::json::object()), token);
}

std::optional<std::string> str_of(const nlohmann::json& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  const std::string_view text = qarn_support::trim(found->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

std::optional<std::uint64_t> u64_of(const nlohmann::json& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  if (found->is_number_integer()) {
    const auto value = found->get<std::int64_t>();
    return value < 0 ? std::nullopt : std::optional<std::uint64_t>(static_cast<std::uint64_t>(value));
  }
  if (!found->is_string()) return std::nullopt;
  std::string_view text = qarn_support::trim(found->get_ref<const std::string&>());
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

qarn_support::Result<DeviceStart, std::string> parse_device_code(const transport::Response& response,
                                                                 std::string_view base) {
  const nlohmann::json body = response.json();
  auto device_code = str_of(body, "device_code");
  auto user_code = str_of(body, "user_code");
  if (response.status != 200 || !device_code || !user_code) return std::unexpected(answered(response.status));

  DeviceStart start;
  start.device_code = std::move(*device_code);
  const std::string cleaned = cleaned_code(*user_code);
  start.user_code = display_code(cleaned);
  const auto page = str_of(body, "verification_uri_complete");
  start.url = page && is_our_page(*page, base) ? *page : std::string(base) + "/device/?user_code=" + cleaned;
  start.interval = std::clamp<std::uint64_t>(u64_of(body, "interval").value_or(5), 1, 60);
  start.expires_in = std::clamp<std::uint64_t>(u64_of(body, "expires_in").value_or(900), 60, 3600);
  return start;
}

TokenPoll parse_device_token(const transport::Response& response) {
  switch (response.status) {
    case 429:
    case 500:
    case 502:
    case 503:
    case 504:
      return poll::SlowDown{};
    default:
      break;
  }
  nlohmann::json body = response.json();
  if (response.status == 200) {
    auto token = str_of(body, "access_token");
    // The parsed reply and the copy hold the token too: wiped once it is
    // in the secret text.
    if (auto held = body.find("access_token"); held != body.end() && held->is_string()) {
      auto& text = held->get_ref<std::string&>();
      sodium_memzero(text.data(), text.size());
    }
    if (!token) return poll::Failed{"the account server sent no token"};
    poll::Token out{qarn_core::Secret(*token)};
    sodium_memzero(token->data(), token->size());
    return out;
  }
  const auto error = str_of(body, "error");
  if (error == "authorization_pending") return poll::Pending{};
  if (error == "slow_down") return poll::SlowDown{};
  if (error == "expired_token") return poll::Expired{};
  if (error == "access_denied") return poll::Denied{};
  if (auto description = str_of(body, "error_description")) return poll::Failed{std::move(*description)};
  return poll::Failed{answered(response.status)};
}

}  // namespace qarn_account::wire
