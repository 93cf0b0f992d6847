// Safe and unique page file names for the notes folder.
#include "qarn_agent/brain/folder/names.hpp"

#include <array>
#include <unordered_set>

#include <fmt/format.h>

#include "qarn_agent/brain/folder/grammar.hpp"
#include "qarn_core/text/unicode.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_agent::brain::folder {
namespace {

// What a file name or a wikilink cannot hold, and the bidirectional
// controls, which would show the name turned around.
bool unsafe(char32_t cp) {
  static constexpr std::u32string_view kUnsafe = U"\"#*/:<>?[\\]^|";
  return qarn_support::is_control(cp) || qarn_support::is_bidi_control(cp) ||
         kUnsafe.find(cp) != std::u32string_view::npos;
}

bool dot_or_space(char c) { return c == '.' || c == ' '; }

// CON, PRN, AUX, NUL, CONIN$, CONOUT$, and COM or LPT with a digit 1 to 9
// or a superscript one, two or three: names Windows keeps for devices.
bool reserved_device(std::string_view base) {
  static constexpr std::array<std::string_view, 6> kNames = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  const auto upper = qarn_support::ascii_upper(qarn_support::trim(base));
  for (const auto name : kNames) {
    if (upper == name) return true;
  }
  if (upper.size() < 4 || (!upper.starts_with("COM") && !upper.starts_with("LPT"))) return false;
  std::size_t pos = 3;
  const char32_t digit = qarn_support::next_code_point(upper, pos);
  if (pos != upper.size()) return false;
  return (digit >= U'1' && digit <= U'9') || digit == U'¹' || digit == U'²' || digit == U'³';
}

std::string guard_device_name(std::string text) {
  const auto dot = text.find('.');
  const std::string_view base = std::string_view(text).substr(0, dot);
  if (!reserved_device(base)) return text;
  if (dot == std::string::npos) return text + "_";
  return fmt::format("{}_{}", base, std::string_view(text).substr(dot));
}

}  // namespace

std::string safe_file_stem(std::string_view text, std::size_t limit, std::string_view fallback) {
  const std::string line = one_line(qarn_support::replace_code_points(qarn_support::lossy_utf8(text), unsafe, " "));
  std::string_view stem = line;
  while (!stem.empty() && dot_or_space(stem.front())) stem.remove_prefix(1);
  stem = qarn_support::first_chars(stem, limit);
  while (!stem.empty() && dot_or_space(stem.back())) stem.remove_suffix(1);
  if (stem.empty()) stem = fallback;
  return guard_device_name(std::string(stem));
}

std::string id_tail(std::string_view id, std::size_t count) {
  const auto total = qarn_core::char_count(id);
  std::string_view tail = id;
  if (total > count) {
    const auto skipped = qarn_support::first_chars(id, total - count).size();
    tail = id.substr(skipped);
  }
  return qarn_core::unicode_lower(tail);
}

Allocation allocate(const std::vector<std::pair<std::string, std::string>>& entries) {
  Allocation out;
  std::unordered_set<std::string> names_met;
  std::unordered_set<std::string> stems_given;
  for (const auto& [id, name] : entries) {
    auto short_name = fmt::format("{} ({})", name, id_tail(id, 6));
    auto long_name = fmt::format("{} ({})", name, id_tail(id, 12));
    const bool name_seen = !names_met.insert(qarn_core::unicode_lower(name)).second;
    std::pair<std::string, std::string> pair =
        name_seen ? std::pair{short_name, long_name} : std::pair{name, short_name};
    if (!stems_given.insert(qarn_core::unicode_lower(pair.first)).second) {
      pair = {long_name, fmt::format("{} ({})", name, qarn_core::unicode_lower(id))};
      stems_given.insert(qarn_core::unicode_lower(long_name));
    }
    out[id] = std::move(pair);
  }
  return out;
}

}  // namespace qarn_agent::brain::folder
