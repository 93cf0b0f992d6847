// The checks every requested setting value goes through: plain one-field
// texts, absolute folder paths, model ids, custom template ids, and the test
// that refuses anything that looks like a credential. Each gives the
// accepted text or one refusal sentence for the agent, naming the value as
// `name`; they read nothing but their arguments.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "qarn_support/result.hpp"

namespace qarn_mcp::settings_registry {

// A checked text, or the sentence that refuses it.
using Checked = qarn_support::Result<std::string, std::string>;

inline constexpr std::string_view kSecretRefusal =
    "That value looks like a key or a password, and Orvek never takes one from an assistant.";

// The value must be a JSON string: "{} cannot be null." for null, "{} must be
// text." for any other type. Gives the text unchanged.
Checked string(std::string_view name, const nlohmann::json& value);

// "{} must be one of: {}." with the accepted words joined by ", ".
std::string one_of(std::string_view name, std::span<const std::string_view> accepted);

// Trimmed, not empty, at most `max_chars` characters, no control or hidden
// character (tabs and new lines allowed only with `multiline`), nothing
// secret-looking. Gives the trimmed text.
Checked plain(std::string_view name, std::string_view text, std::size_t max_chars, bool multiline);

// An absolute folder path on this computer, a drive path ("C:\...") or one
// beginning with a slash, with no network path, no "." or ".." part, no
// folder name Windows cannot hold and nothing secret-looking. Gives the
// trimmed text with its separators as written.
Checked folder(std::string_view name, std::string_view text);

// A model id as the assistant profiles accept it, and nothing
// secret-looking. Gives the id unchanged.
Checked model_id(std::string_view name, std::string_view text);

// 1 to 64 characters, each a lower-case ASCII letter, a digit or "-".
bool template_id(std::string_view text);

// Whether the text holds a control character (tab and new line excepted when
// `multiline`) or a hidden one.
bool has_hidden(std::string_view text, bool multiline);

// Whether the text looks like a credential: a PEM block, a token that begins
// with a published credential prefix, or a long generated-looking run of
// letters and digits. `slash` makes "/" a separator, as in paths and model
// ids.
bool looks_secret(std::string_view text, bool slash);

}  // namespace qarn_mcp::settings_registry
