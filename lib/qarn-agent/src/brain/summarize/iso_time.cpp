#include "qarn_agent/brain/summarize/iso_time.hpp"

#include "qarn_support/civil_days.hpp"
#include "qarn_support/text.hpp"

namespace qarn_agent::brain::summarize {
namespace {

bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Exactly `width` digits.
std::optional<int> number(std::string_view s, std::size_t width) {
  if (s.size() != width || !all_digits(s)) return std::nullopt;
  int value = 0;
  for (char c : s) value = value * 10 + (c - '0');
  return value;
}

std::optional<std::int64_t> date_ms(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  const auto year = number(s.substr(0, 4), 4);
  const auto month = number(s.substr(5, 2), 2);
  const auto day = number(s.substr(8, 2), 2);
  if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  return qarn_support::days_from_civil(*year, *month, *day) * qarn_support::kDayMs;
}

// "+hh", "+hhmm" or "+hh:mm" east of UTC, in milliseconds.
std::optional<std::int64_t> offset_ms(char sign, std::string_view digits_and_colons) {
  std::string digits;
  for (char c : digits_and_colons)
    if (c != ':') digits.push_back(c);
  if ((digits.size() != 2 && digits.size() != 4) || !all_digits(digits)) return std::nullopt;
  const std::int64_t hours = number(std::string_view(digits).substr(0, 2), 2).value_or(0);
  const std::int64_t minutes = digits.size() == 4 ? number(std::string_view(digits).substr(2), 2).value_or(0) : 0;
  const std::int64_t ms = (hours * 60 + minutes) * 60'000;
  return sign == '-' ? -ms : ms;
}

// "hh:mm" or "hh:mm:ss" with an optional fraction of a second.
std::optional<std::int64_t> clock_ms(std::string_view s) {
  std::string_view fraction;
  if (const auto dot = s.find('.'); dot != std::string_view::npos) {
    fraction = s.substr(dot + 1);
    s = s.substr(0, dot);
    if (!all_digits(fraction) || s.size() != 8) return std::nullopt;
  }
  if (s.size() != 5 && s.size() != 8) return std::nullopt;
  if (s[2] != ':' || (s.size() == 8 && s[5] != ':')) return std::nullopt;
  const auto hours = number(s.substr(0, 2), 2);
  const auto minutes = number(s.substr(3, 2), 2);
  const auto seconds = s.size() == 8 ? number(s.substr(6, 2), 2) : std::optional<int>(0);
  if (!hours || !minutes || !seconds || *hours > 23 || *minutes > 59 || *seconds > 60) return std::nullopt;
  std::int64_t millis = 0;
  for (std::size_t i = 0; i < 3; ++i) millis = millis * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
  return ((*hours * 60 + *minutes) * 60 + *seconds) * 1000 + millis;
}

}  // namespace

std::optional<std::int64_t> parse_iso_ms(std::string_view text) {
  const std::string_view s = qarn_support::trim(text);
  const auto split = s.find_first_of(" Tt");
  const auto date = date_ms(s.substr(0, split));
  if (!date) return std::nullopt;
  std::string_view time = split == std::string_view::npos ? std::string_view() : s.substr(split + 1);
  if (time.empty()) return date;

  std::int64_t offset = 0;
  if (time.back() == 'Z' || time.back() == 'z') {
    time.remove_suffix(1);
  } else if (const auto sign = time.find_last_of("+-"); sign != std::string_view::npos) {
    const auto east = offset_ms(time[sign], time.substr(sign + 1));
    if (!east) return std::nullopt;
    offset = *east;
    time = time.substr(0, sign);
  }
  const auto clock = clock_ms(time);
  if (!clock) return std::nullopt;
  return *date + *clock - offset;
}

}  // namespace qarn_agent::brain::summarize
