// Requests to change a setting, as the agent store writes them into the
// library's `setting_requests` table and shows them to agents. The MCP
// process never changes a setting itself: the desktop program applies a free
// request from its change poller and an ask-first one after the person
// approves it, and moves the row's state on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace qarn_mcp::store {

// What the settings tool hands to the store: a checked request.
struct NewSettingRequest {
  std::string key;
  std::optional<std::string> target;  // trimmed
  nlohmann::json value;               // the canonical value
  // The current value, when it could be read.
  std::optional<nlohmann::json> old;
};

// One `setting_requests` row, columns in table order.
struct SettingRequestRow {
  std::string id;
  std::int64_t created_at = 0;
  std::string agent;
  std::string key;
  std::optional<std::string> target;
  std::string value;  // JSON text
  std::optional<std::string> old_value;  // JSON text
  std::string request_class;  // "free" or "ask"
  std::string state;
  std::int64_t expires_at = 0;
  std::optional<std::int64_t> decided_at;
  std::optional<std::string> note;
  std::optional<std::string> action_id;
};

// A request as agents see it. Times are ISO 8601 texts; the values are in
// words.
struct SettingRequestView {
  std::string id;
  std::string created_at;
  std::string by;
  std::string key;
  std::optional<std::string> target;  // left out when none
  std::string label;
  std::string request_class;  // "free" or "ask_first", written as `class`
  std::string state;
  std::string old_value;
  std::string new_value;
  std::string expires_at;
  std::optional<std::string> decided_at;  // left out when none
  std::optional<std::string> note;        // left out when none
  std::optional<std::string> action_id;   // left out when none
};

nlohmann::json serialize(const SettingRequestView& record);

// How a row reads at `now_ms`: a queued or pending request past its expiry
// shows as expired, whether or not a later request has marked it yet.
SettingRequestView view(const SettingRequestRow& row, std::int64_t now_ms);

inline constexpr std::int64_t kSettingRequestLifetimeMs = 7LL * 24 * 60 * 60 * 1000;
inline constexpr std::size_t kOpenSettingRequestsPerAgent = 5;

}  // namespace qarn_mcp::store
