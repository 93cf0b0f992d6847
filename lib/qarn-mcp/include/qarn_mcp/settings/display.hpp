// Setting values in words: how receipts, request views and the desktop
// program's request list show an old and a new value. Pure functions of the
// registry and the catalog of speech models.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "qarn_mcp/settings/registry.hpp"

namespace qarn_mcp::settings_registry {

// Any JSON value in words, by its type, at most 200 characters.
std::string display(const Entry& entry, const nlohmann::json& value);

// A text value of the setting `key` in words; a text without words of its
// own is shown as it is.
std::string display_text(std::string_view key, std::string_view text);

// One sentence that records a change: "{name}: {old} to {new}." or, for a
// change that waits for the person, "Asked to change {name} from {old} to
// {new}.", with the note after it.
std::string receipt(const Entry& entry, std::optional<std::string_view> target, const nlohmann::json& old_value,
                    const nlohmann::json& new_value, bool asked, std::optional<std::string_view> note);

// The text with every control and hidden character replaced by a space, cut
// to `max_chars` characters with "..." at the end when it is longer.
std::string cap(std::string_view text, std::size_t max_chars);

}  // namespace qarn_mcp::settings_registry
