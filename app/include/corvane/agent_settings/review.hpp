// What the person sees of an assistant's ask-first setting request: the
// snapshot of current values this program fills for the registry, the view
// of one request with its values in words and in full, the test that a named
// custom template is still the one the assistant saw, and the list of
// pending requests. A request that no longer passes the registry's check is
// failed instead of shown.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/agent_settings/queue.hpp"
#include "corvane/shell/app.hpp"
#include "qarn_mcp/settings/change.hpp"
#include "qarn_mcp/store/setting_values.hpp"

namespace corvane::agent_settings {

inline constexpr std::string_view kNotKnown = "not known";
inline constexpr std::string_view kAddsTemplate = "no template: this adds a new one";
inline constexpr std::string_view kTemplateGone = "a template that no longer exists";
inline constexpr std::string_view kSyncsNote = "This also changes your other synced computers.";
inline constexpr std::string_view kGoneLabel = "A setting Orvek no longer offers";

// A request as the page shows it; JSON keys in camel case, in this order.
struct SettingRequestView {
  std::string id;
  std::string agent;
  std::string key;
  std::string label;
  std::optional<std::string> target;
  std::string meaning;
  std::string current_text;
  std::string new_text;
  std::string exact_value;
  std::optional<std::string> replaces;
  std::optional<std::string> current_exact;
  std::optional<std::string> syncs_note;
  std::int64_t created_at = 0;
  std::int64_t expires_at = 0;
  std::string state;
  std::optional<std::string> note;

  friend bool operator==(const SettingRequestView&, const SettingRequestView&) = default;
};

nlohmann::ordered_json to_value(const SettingRequestView& view);

// The current JSON value of an entry for a target, none when there is none.
using Lookup = std::function<std::optional<nlohmann::json>(const qarn_mcp::settings_registry::Entry&,
                                                           std::optional<std::string_view>)>;

// The snapshot from the running program; none before the application state
// exists, or when the sync method or the collections cannot be read.
std::optional<qarn_mcp::store::SettingValues> current_values(App& app);

// The snapshot's `current`; a lookup over no snapshot answers none.
Lookup lookup_in(std::optional<qarn_mcp::store::SettingValues> snapshot);

// The view after the registry's check of the stored value, or the check's
// sentence.
Answered<SettingRequestView> checked_view(const Row& row, const Lookup& lookup);
// The view with only what the row says, for a request shown anyway.
SettingRequestView bare_view(const Row& row);

// The value written out in full.
std::string exact_value(const qarn_mcp::settings_registry::Entry& entry, const nlohmann::json& value);

// Whether the custom template a change names is still the one the assistant
// saw; true for every change that names none.
bool still_as_pinned(const Row& row, const qarn_mcp::settings_registry::Change& change, const Lookup& lookup);

// The views of the pending requests not past their expiry, in created_at, id
// order; one that fails the check is failed with its sentence and left out.
Answered<std::vector<SettingRequestView>> list_open(const qarn_core::Db& db, std::int64_t now, const Lookup& lookup);

// The request's view after an answer: checked, else bare; "This request is
// no longer waiting." when the row is gone.
Answered<SettingRequestView> after(const qarn_core::Db& db, std::string_view id, const Lookup& lookup);

// A row's change as the registry reads it now: the stored value must be JSON
// and pass the check, or the sentence why not.
qarn_support::Result<qarn_mcp::settings_registry::Parsed, std::string> parse_row(const Row& row);

}  // namespace corvane::agent_settings
