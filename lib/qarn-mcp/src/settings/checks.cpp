#include "qarn_mcp/settings/checks.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/core.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "qarn_core/settings/agent_profile.hpp"
#include "qarn_core/text/text.hpp"
#include "qarn_core/text/unicode.hpp"
#include "qarn_mcp/settings/registry.hpp"
#include "settings/refuse.hpp"

namespace qarn_mcp::settings_registry {
namespace {

constexpr std::size_t kFolderChars = 1024;

constexpr std::string_view kPemMarker = "-----BEGIN";
// The published forms: OpenAI and Anthropic secret keys; GitHub personal,
// OAuth, server-to-server and user tokens; AWS access key ids; Google API
// keys; the encoded header of a JSON Web Token.
constexpr std::array<std::string_view, 8> kCredentialPrefixes = {"sk-",  "ghp_", "gho_", "ghs_",
                                                                 "ghu_", "AKIA", "AIza", "eyJ"};
constexpr std::string_view kGithubFineGrainedPrefix = "github_pat_";
constexpr std::size_t kGeneratedKeyChars = 32;

constexpr std::string_view kNotAbsolute =
    "{} must be an absolute folder path on this computer, such as /home/you/Notes, with no .. part and no "
    "network path.";

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_separator(char c) { return c == '/' || c == '\\'; }

// Slack: "xox", a letter naming the kind of token, a dash.
bool is_slack_token(std::string_view token) {
  return token.size() >= 5 && token.starts_with("xox") && is_ascii_letter(token[3]) && token[4] == '-';
}

bool has_credential_prefix(std::string_view token) {
  if (token.size() > 10 && token.starts_with(kGithubFineGrainedPrefix)) return true;
  if (token.size() <= 7) return false;
  return is_slack_token(token) ||
         std::ranges::any_of(kCredentialPrefixes, [&](std::string_view prefix) { return token.starts_with(prefix); });
}

// The maximal pieces of `text` made only of characters `keep` accepts.
template <class Keep>
std::vector<std::string_view> runs_of(std::string_view text, Keep keep) {
  std::vector<std::string_view> runs;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && keep(text[i])) continue;
    if (i > start) runs.push_back(text.substr(start, i - start));
    start = i + 1;
  }
  return runs;
}

bool mixes_letters_and_digits(std::string_view text) {
  return std::ranges::any_of(text, is_ascii_letter) && std::ranges::any_of(text, is_ascii_digit);
}

bool looks_generated(std::string_view run) {
  if (run.size() < kGeneratedKeyChars || !mixes_letters_and_digits(run)) return false;
  auto pieces = runs_of(run, [](char c) { return c != '_' && c != '-' && c != '/'; });
  return std::ranges::any_of(pieces, mixes_letters_and_digits);
}

// Windows keeps these names for devices, with any extension.
bool is_device_name(std::string_view piece) {
  std::string_view stem = piece.substr(0, piece.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  const std::string upper = qarn_core::ascii_upper(stem);
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  if (!upper.starts_with("COM") && !upper.starts_with("LPT")) return false;
  const std::string_view number = std::string_view(upper).substr(3);
  if (number.size() == 1) return number[0] >= '1' && number[0] <= '9';
  return number == "\u00B9" || number == "\u00B2" || number == "\u00B3";
}

// The part of an absolute path after its drive, or none when the text is
// not an absolute path on this computer.
std::optional<std::string_view> path_after_drive(std::string_view text) {
  std::string_view rest;
  if (text.size() >= 3 && is_ascii_letter(text[0]) && text[1] == ':' && is_separator(text[2]))
    rest = text.substr(2);
  else if (text.starts_with('/'))
    rest = text;
  else
    return std::nullopt;
  for (std::size_t i = 0; i + 1 < text.size(); ++i)
    if (is_separator(text[i]) && is_separator(text[i + 1])) return std::nullopt;
  if (rest.find_first_of(":<>\"|?*") != std::string_view::npos) return std::nullopt;
  return rest;
}

}  // namespace

Checked string(std::string_view name, const nlohmann::json& value) {
  if (value.is_null()) return refuse(fmt::format("{} cannot be null.", name));
  if (!value.is_string()) return refuse(fmt::format("{} must be text.", name));
  return value.get<std::string>();
}

std::string one_of(std::string_view name, std::span<const std::string_view> accepted) {
  return fmt::format("{} must be one of: {}.", name, fmt::join(accepted, ", "));
}

Checked plain(std::string_view name, std::string_view text, std::size_t max_chars, bool multiline) {
  const std::string_view trimmed = qarn_core::trim(text);
  if (trimmed.empty()) return refuse(fmt::format("{} cannot be empty.", name));
  if (qarn_core::char_count(trimmed) > max_chars)
    return refuse(fmt::format("{} can be at most {} characters.", name, max_chars));
  if (has_hidden(trimmed, multiline))
    return refuse(multiline
                      ? fmt::format("{} cannot contain control or hidden characters other than new lines and tabs.",
                                    name)
                      : fmt::format("{} must be one line with no control or hidden characters.", name));
  if (looks_secret(trimmed, false)) return refuse(std::string(kSecretRefusal));
  return std::string(trimmed);
}

Checked folder(std::string_view name, std::string_view text) {
  const std::string_view trimmed = qarn_core::trim(text);
  if (trimmed.empty()) return refuse(fmt::format("{} cannot be empty.", name));
  if (qarn_core::char_count(trimmed) > kFolderChars)
    return refuse(fmt::format("{} can be at most {} characters.", name, kFolderChars));
  if (has_hidden(trimmed, false))
    return refuse(fmt::format("{} must be one line with no control or hidden characters.", name));

  const auto rest = path_after_drive(trimmed);
  if (!rest) return refuse(fmt::format(fmt::runtime(kNotAbsolute), name));
  const auto pieces = runs_of(*rest, [](char c) { return !is_separator(c); });
  if (pieces.empty()) return refuse(fmt::format("{} must name a folder, not a whole drive.", name));
  for (std::string_view piece : pieces)
    if (piece == "." || piece == "..") return refuse(fmt::format(fmt::runtime(kNotAbsolute), name));
  for (std::string_view piece : pieces)
    if (piece.back() == ' ' || piece.back() == '.')
      return refuse(fmt::format("{} cannot have a folder name that ends in a dot or a space.", name));
  for (std::string_view piece : pieces)
    if (is_device_name(piece))
      return refuse(fmt::format("{} cannot use a name Windows keeps for devices (CON, PRN, AUX, NUL, COM1 to COM9, "
                                "LPT1 to LPT9), in any case or with any extension.",
                                name));
  for (std::string_view piece : pieces)
    if (looks_secret(piece, true)) return refuse(std::string(kSecretRefusal));
  return std::string(trimmed);
}

Checked model_id(std::string_view name, std::string_view text) {
  if (auto problem = qarn_core::agent_profile::model_id_problem(text))
    return refuse(fmt::format("{} must be a model id. {}", name, *problem));
  if (looks_secret(text, true)) return refuse(std::string(kSecretRefusal));
  return std::string(text);
}

bool template_id(std::string_view text) {
  return !text.empty() && text.size() <= 64 &&
         std::ranges::all_of(text, [](char c) { return (c >= 'a' && c <= 'z') || is_ascii_digit(c) || c == '-'; });
}

bool has_hidden(std::string_view text, bool multiline) {
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t cp = qarn_support::next_code_point(text, pos);
    if (multiline && (cp == U'\t' || cp == U'\n')) continue;
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || is_hidden(cp)) return true;
  }
  return false;
}

bool looks_secret(std::string_view text, bool slash) {
  if (text.find(kPemMarker) != std::string_view::npos) return true;
  const auto tokens = runs_of(
      text, [](char c) { return is_ascii_alnum(c) || std::string_view("+-./=_").find(c) != std::string_view::npos; });
  if (std::ranges::any_of(tokens, has_credential_prefix)) return true;
  const auto runs = runs_of(text, [slash](char c) {
    return is_ascii_alnum(c) || std::string_view("+-=_").find(c) != std::string_view::npos || (c == '/' && !slash);
  });
  return std::ranges::any_of(runs, looks_generated);
}

}  // namespace qarn_mcp::settings_registry
