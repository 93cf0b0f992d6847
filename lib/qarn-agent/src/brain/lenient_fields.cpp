#include "brain/lenient_fields.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "qarn_core/text/unicode.hpp"
#include "qarn_support/text.hpp"

namespace qarn_agent::brain::schema::lenient {
namespace {

// What models write for "nobody" or "no date", after `placeholder_key`.
constexpr std::array<std::string_view, 36> kPlaceholders = {
    "-",          "?",          "na",           "n/a",           "tbd",           "none",
    "null",       "nobody",     "unknown",      "unassigned",    "no one",        "no owner",
    "not assigned", "not set",  "not yet set",  "not specified", "unspecified",   "not mentioned",
    "not stated", "not given",  "not provided", "not known",     "not decided",   "undecided",
    "not discussed", "not applicable", "not available", "no due date", "no deadline", "no date",
    "none given", "none specified", "none mentioned", "to be determined", "to be decided", "tba",
};

// The dashes models use as a pause, which the brief's own texts avoid.
constexpr std::array<std::string_view, 2> kPauseDashes = {"\u2014", "\u2015"};

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

std::string joined_words(std::string_view text) {
  return fmt::format("{}", fmt::join(qarn_support::split_space(text), " "));
}

bool is_digits(std::string_view s, std::size_t min, std::size_t max) {
  if (s.size() < min || s.size() > max) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::optional<double> read_double(std::string_view s) {
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// The seconds of "m:ss" and "h:mm:ss": one or two digits, optionally a
// fraction, below 60.
std::optional<double> seconds_part(std::string_view s) {
  const auto dot = s.find('.');
  const std::string_view whole = s.substr(0, dot);
  if (!is_digits(whole, 1, 2)) return std::nullopt;
  if (dot != std::string_view::npos && !is_digits(s.substr(dot + 1), 0, std::string_view::npos)) return std::nullopt;
  const auto value = read_double(s);
  if (!value || *value >= 60) return std::nullopt;
  return value;
}

std::optional<double> digits_value(std::string_view s, std::size_t max_digits) {
  if (!is_digits(s, 1, max_digits)) return std::nullopt;
  return read_double(s);
}

// A bare number: seconds, unless under the bound and above a thousandth of
// it, where only milliseconds make sense.
std::optional<std::uint64_t> bare_number(double x, std::optional<std::uint64_t> bound_ms) {
  if (!std::isfinite(x) || x < 0) return std::nullopt;
  if (bound_ms && double(*bound_ms) / 1000.0 < x && x <= double(*bound_ms)) return millis(x, bound_ms);
  // Seconds so large that their milliseconds overflow a double are still a
  // time past everything, lowered like any other.
  const double ms = x * 1000.0;
  if (std::isinf(ms)) return bound_ms.value_or(std::numeric_limits<std::uint64_t>::max());
  return millis(ms, bound_ms);
}

std::optional<std::uint64_t> clock_text(std::string_view text, std::optional<std::uint64_t> bound_ms) {
  std::string_view s = qarn_support::trim(text);
  if (s.size() > 1 && ((s.front() == '(' && s.back() == ')') || (s.front() == '[' && s.back() == ']')))
    s = qarn_support::trim(s.substr(1, s.size() - 2));
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto colon = s.find(':', start);
    parts.push_back(s.substr(start, colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (parts.size() == 1) {
    const auto x = read_double(parts[0]);
    return x ? bare_number(*x, bound_ms) : std::nullopt;
  }
  if (parts.size() == 2) {
    const auto minutes = digits_value(parts[0], 6);
    const auto seconds = seconds_part(parts[1]);
    if (!minutes || !seconds) return std::nullopt;
    return millis((*minutes * 60 + *seconds) * 1000, bound_ms);
  }
  if (parts.size() == 3) {
    const auto hours = digits_value(parts[0], 6);
    const auto minutes = digits_value(parts[1], 2);
    const auto seconds = seconds_part(parts[2]);
    if (!hours || !minutes || *minutes > 59 || !seconds) return std::nullopt;
    return millis((*hours * 3600 + *minutes * 60 + *seconds) * 1000, bound_ms);
  }
  return std::nullopt;
}

}  // namespace

std::string norm(std::string_view key) {
  std::string out;
  for (char c : key) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
      out.push_back(qarn_support::ascii_lower(c));
  }
  return out;
}

const Json* get(const Json& object, Aliases aliases) {
  if (!object.is_object()) return nullptr;
  for (std::string_view alias : aliases) {
    for (const auto& [key, value] : object.items()) {
      if (!value.is_null() && norm(key) == alias) return &value;
    }
  }
  return nullptr;
}

std::string clean_text(std::string_view text) {
  std::string out = joined_words(text);
  for (std::string_view dash : kPauseDashes) {
    if (out.find(dash) == std::string::npos) continue;
    replace_all(out, fmt::format(" {} ", dash), ", ");
    replace_all(out, dash, "-");
  }
  return std::string(qarn_support::trim(out));
}

// Arrays nested deeper than this give no text: no model nests a title that
// far, and a reply of nothing but brackets must not exhaust the stack.
constexpr int kMaxTextDepth = 32;

static std::string as_text_at(const Json& value, int depth) {
  if (value.is_string()) return clean_text(value.get_ref<const std::string&>());
  if (value.is_number()) return value.dump();
  if (value.is_array() && depth < kMaxTextDepth) {
    std::vector<std::string> pieces;
    for (const auto& element : value) {
      auto piece = as_text_at(element, depth + 1);
      if (!piece.empty()) pieces.push_back(std::move(piece));
    }
    return clean_text(fmt::format("{}", fmt::join(pieces, " ")));
  }
  return {};
}

std::string as_text(const Json& value) { return as_text_at(value, 0); }

std::string placeholder_key(std::string_view text) {
  const std::string lowered = qarn_core::unicode_lower(text);
  std::string_view s = qarn_support::trim(lowered);
  const auto drop_end_dots = [&] {
    while (!s.empty() && s.back() == '.') s.remove_suffix(1);
  };
  const auto is_wrapper = [](char c) { return c == '(' || c == ')' || c == '[' || c == ']' || c == '"' || c == '\''; };
  drop_end_dots();
  while (!s.empty() && is_wrapper(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_wrapper(s.back())) s.remove_suffix(1);
  drop_end_dots();
  return joined_words(s);
}

std::optional<std::string> opt_text_at(const Json& object, Aliases aliases) {
  const Json* value = get(object, aliases);
  if (value == nullptr) return std::nullopt;
  std::string text = as_text(*value);
  if (text.empty()) return std::nullopt;
  const std::string key = placeholder_key(text);
  for (std::string_view placeholder : kPlaceholders)
    if (key == placeholder) return std::nullopt;
  return text;
}

std::optional<std::uint64_t> millis(double value, std::optional<std::uint64_t> bound_ms) {
  if (!std::isfinite(value) || value < 0) return std::nullopt;
  // Clamped while still a double: a double past 2^64 made an integer is
  // undefined behaviour, and models do write "at": 1e300.
  const double rounded = std::round(value);
  const std::uint64_t ceiling = bound_ms.value_or(std::numeric_limits<std::uint64_t>::max());
  if (rounded >= 0x1p64 || rounded >= double(ceiling)) return ceiling;
  return std::min(static_cast<std::uint64_t>(rounded), ceiling);
}

std::optional<std::uint64_t> parse_timestamp(const Json& value, std::optional<std::uint64_t> bound_ms) {
  if (value.is_number()) return bare_number(value.get<double>(), bound_ms);
  if (value.is_string()) return clock_text(value.get_ref<const std::string&>(), bound_ms);
  return std::nullopt;
}

}  // namespace qarn_agent::brain::schema::lenient
