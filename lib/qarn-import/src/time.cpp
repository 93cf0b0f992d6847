#include "qarn_import/time.hpp"

#include <algorithm>
#include <array>
#include <ostream>
#include <string>

#include <fmt/format.h>

#include "qarn_import/unicode.hpp"
#include "qarn_support/civil_days.hpp"

namespace qarn_import {
namespace {

using qarn_support::civil_from_days;
using qarn_support::days_from_civil;
using qarn_support::floor_div;


bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::uint32_t month_length(std::uint32_t year, std::uint32_t month) {
  static constexpr std::array<std::uint32_t, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && is_leap(year)) return 29;
  return kDays[month - 1];
}

bool valid_date(std::uint32_t y, std::uint32_t m, std::uint32_t d) {
  return y >= 2000 && y <= 2100 && m >= 1 && m <= 12 && d >= 1 && d <= month_length(y, m);
}

// 0 is Sunday; 1970-01-01 was a Thursday.
int weekday(std::int64_t days) {
  auto w = (days + 4) % 7;
  return static_cast<int>(w < 0 ? w + 7 : w);
}

bool digit_at(std::string_view s, std::size_t i) { return i < s.size() && uni::is_ascii_digit(s[i]); }

std::uint32_t digits_value(std::string_view s) {
  std::uint32_t v = 0;
  for (char c : s) v = v * 10 + static_cast<std::uint32_t>(c - '0');
  return v;
}

// A two-byte field of a date-time: two digits, or a plus sign and one digit
// (how a lenient number reader takes "+7").
std::optional<std::uint32_t> two_char_field(std::string_view s, std::size_t i) {
  if (i + 2 > s.size()) return std::nullopt;
  char a = s[i], b = s[i + 1];
  if (!uni::is_ascii_digit(b)) return std::nullopt;
  if (uni::is_ascii_digit(a)) return static_cast<std::uint32_t>((a - '0') * 10 + (b - '0'));
  if (a == '+') return static_cast<std::uint32_t>(b - '0');
  return std::nullopt;
}

struct ZoneEntry {
  std::string_view text;
  ZoneMatch::Kind kind;
  std::int32_t offset;
};

constexpr std::array<ZoneEntry, 18> kZones = {{
    {"UTC", ZoneMatch::Kind::Fixed, 0},      {"GMT", ZoneMatch::Kind::Fixed, 0},
    {"Z", ZoneMatch::Kind::Fixed, 0},        {"EST", ZoneMatch::Kind::Fixed, -300},
    {"EDT", ZoneMatch::Kind::Fixed, -240},   {"CST", ZoneMatch::Kind::Fixed, -360},
    {"CDT", ZoneMatch::Kind::Fixed, -300},   {"MST", ZoneMatch::Kind::Fixed, -420},
    {"MDT", ZoneMatch::Kind::Fixed, -360},   {"PST", ZoneMatch::Kind::Fixed, -480},
    {"PDT", ZoneMatch::Kind::Fixed, -420},   {"BST", ZoneMatch::Kind::Fixed, 60},
    {"CET", ZoneMatch::Kind::Fixed, 60},     {"CEST", ZoneMatch::Kind::Fixed, 120},
    {"ET", ZoneMatch::Kind::UsRule, -300},   {"CT", ZoneMatch::Kind::UsRule, -360},
    {"MT", ZoneMatch::Kind::UsRule, -420},   {"PT", ZoneMatch::Kind::UsRule, -480},
}};

}  // namespace

std::optional<Date> Date::make(std::uint32_t year, std::uint32_t month, std::uint32_t day) {
  if (!valid_date(year, month, day)) return std::nullopt;
  return Date(static_cast<std::uint16_t>(year), static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day));
}

std::int64_t Date::days_until(const Date& other) const {
  return days_from_civil(other.year_, other.month_, other.day_) - days_from_civil(year_, month_, day_);
}

std::optional<LocalTime> LocalTime::make(std::uint32_t year, std::uint32_t month, std::uint32_t day,
                                         std::uint32_t hour, std::uint32_t minute, std::uint32_t second) {
  if (!valid_date(year, month, day) || hour >= 24 || minute >= 60 || second >= 60) return std::nullopt;
  return LocalTime(static_cast<std::uint16_t>(year), static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day),
                   static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute),
                   static_cast<std::uint8_t>(second));
}

LocalTime LocalTime::utc_civil(std::int64_t unix_ms) {
  std::int64_t secs = floor_div(unix_ms, 1000);
  std::int64_t days = floor_div(secs, 86'400);
  std::int64_t sod = secs - days * 86'400;
  const qarn_support::CivilDate c = civil_from_days(days);
  auto year = static_cast<std::uint16_t>(std::clamp<std::int64_t>(c.year, 0, 65535));
  return LocalTime(year, static_cast<std::uint8_t>(c.month), static_cast<std::uint8_t>(c.day),
                   static_cast<std::uint8_t>(sod / 3600), static_cast<std::uint8_t>(sod / 60 % 60),
                   static_cast<std::uint8_t>(sod % 60));
}

std::int64_t LocalTime::as_if_utc_ms() const {
  return days_from_civil(year_, month_, day_) * qarn_support::kDayMs + hour_ * 3'600'000LL + minute_ * 60'000LL +
         second_ * 1000LL;
}

std::optional<Date> local_date_of(const When& when) {
  if (const auto* t = std::get_if<LocalTime>(&when)) return t->date();
  if (const auto* d = std::get_if<Date>(&when)) return *d;
  return std::nullopt;
}

std::ostream& operator<<(std::ostream& os, const Date& d) {
  return os << fmt::format("{:04}-{:02}-{:02}", d.year(), d.month(), d.day());
}
std::ostream& operator<<(std::ostream& os, const LocalTime& t) {
  return os << fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", t.year(), t.month(), t.day(), t.hour(),
                           t.minute(), t.second());
}
std::ostream& operator<<(std::ostream& os, const Utc& u) {
  auto t = LocalTime::utc_civil(u.ms);
  return os << t << fmt::format(".{:03} UTC", ((u.ms % 1000) + 1000) % 1000);
}
std::ostream& operator<<(std::ostream& os, const ZoneMatch& z) {
  return os << (z.kind == ZoneMatch::Kind::Fixed ? "fixed " : "us_rule ") << z.offset_minutes << " len "
            << z.length;
}

namespace time {

std::optional<Date> parse_date_prefix(std::string_view s) {
  if (s.size() < 10) return std::nullopt;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!uni::is_ascii_digit(s[i])) return std::nullopt;
  if (s[4] != '-' || s[7] != '-') return std::nullopt;
  return Date::make(digits_value(s.substr(0, 4)), digits_value(s.substr(5, 2)), digits_value(s.substr(8, 2)));
}

std::optional<Date> find_date(std::string_view s) {
  if (s.size() < 10) return std::nullopt;
  for (std::size_t p = 0; p + 10 <= s.size(); ++p) {
    if (!uni::is_ascii_digit(s[p])) continue;
    if (p > 0 && uni::is_ascii_digit(s[p - 1])) continue;
    if (digit_at(s, p + 10)) continue;
    if (auto d = parse_date_prefix(s.substr(p))) return d;
  }
  return std::nullopt;
}

std::optional<std::pair<LocalTime, std::size_t>> find_time_at(std::string_view s) {
  if (s.size() < 16) return std::nullopt;
  for (std::size_t p = 0; p + 16 <= s.size(); ++p) {
    if (!uni::is_ascii_digit(s[p]) || (p > 0 && uni::is_ascii_digit(s[p - 1]))) continue;
    auto date = parse_date_prefix(s.substr(p));
    if (!date) continue;
    if (s[p + 10] != 'T' && s[p + 10] != ' ') continue;
    if (s[p + 13] != ':') continue;
    auto hour = two_char_field(s, p + 11);
    auto minute = two_char_field(s, p + 14);
    if (!hour || !minute) continue;
    std::uint32_t second = 0;
    std::size_t end = p + 16;
    if (p + 19 <= s.size() && s[p + 16] == ':') {
      if (auto sec = two_char_field(s, p + 17)) {
        second = *sec;
        end = p + 19;
      }
    }
    if (digit_at(s, end)) continue;
    auto t = LocalTime::make(date->year(), date->month(), date->day(), *hour, *minute, second);
    if (!t) continue;
    return std::pair{*t, end};
  }
  return std::nullopt;
}

std::int32_t offset_at_time(const ZoneMatch& zone, const LocalTime& t) {
  std::int32_t offset = zone.offset_minutes;
  if (zone.kind == ZoneMatch::Kind::UsRule && us_daylight(t)) offset += 60;
  return offset;
}

std::optional<When> find_time(std::string_view s) {
  auto found = find_time_at(s);
  if (!found) return std::nullopt;
  auto [t, end] = *found;
  auto zone = parse_zone(uni::trim_start(s.substr(end)));
  if (!zone) return When{t};
  return When{Utc{t.as_if_utc_ms() - std::int64_t{offset_at_time(*zone, t)} * 60'000}};
}

std::optional<When> parse_iso(std::string_view s) {
  s = uni::trim_char(uni::trim_char(uni::trim(s), '"'), '\'');
  auto date = parse_date_prefix(s);
  if (!date) return std::nullopt;
  if (s.size() == 10) return When{*date};
  char sep = s[10];
  if (sep != ' ' && sep != 'T' && sep != 't') return std::nullopt;
  std::string_view r = s.substr(11);
  if (r.size() < 5 || !digit_at(r, 0) || !digit_at(r, 1) || r[2] != ':' || !digit_at(r, 3) || !digit_at(r, 4))
    return std::nullopt;
  std::uint32_t hour = digits_value(r.substr(0, 2));
  std::uint32_t minute = digits_value(r.substr(3, 2));
  std::uint32_t second = 0;
  std::size_t i = 5;
  if (i < r.size() && r[i] == ':') {
    if (!digit_at(r, i + 1) || !digit_at(r, i + 2)) return std::nullopt;
    second = digits_value(r.substr(i + 1, 2));
    i += 3;
  }
  std::int64_t millis = 0;
  if (i < r.size() && r[i] == '.') {
    ++i;
    std::size_t start = i;
    while (digit_at(r, i)) ++i;
    if (i == start) return std::nullopt;
    std::string frac(r.substr(start, std::min<std::size_t>(3, i - start)));
    frac.resize(3, '0');
    millis = digits_value(frac);
  }
  auto t = LocalTime::make(date->year(), date->month(), date->day(), hour, minute, second);
  if (!t) return std::nullopt;
  std::string_view rest = uni::trim(r.substr(i));
  if (rest.empty()) return When{*t};
  if (rest == "Z" || rest == "z") return When{Utc{t->as_if_utc_ms() + millis}};
  if (rest[0] == '+' || rest[0] == '-') {
    std::string digits;
    for (char c : rest.substr(1))
      if (c != ':') digits.push_back(c);
    if (digits.size() != 4 || !std::all_of(digits.begin(), digits.end(), uni::is_ascii_digit)) return std::nullopt;
    std::int64_t sign = rest[0] == '+' ? 1 : -1;
    std::int64_t minutes = digits_value(std::string_view(digits).substr(0, 2)) * 60 +
                           digits_value(std::string_view(digits).substr(2, 2));
    return When{Utc{t->as_if_utc_ms() - sign * minutes * 60'000 + millis}};
  }
  return std::nullopt;
}

std::optional<std::int64_t> parse_clock(std::string_view s) {
  s = uni::trim(s);
  // Every line of a transcript is asked whether it starts or ends with a
  // clock: most do not even start with a digit.
  if (s.empty() || !uni::is_ascii_digit(s.front())) return std::nullopt;
  std::string_view clock = s;
  std::optional<std::string_view> frac;
  if (auto k = s.find_first_of(".,"); k != std::string_view::npos) {
    clock = s.substr(0, k);
    frac = s.substr(k + 1);
  }
  std::array<std::string_view, 4> parts;
  std::size_t count = 0;
  while (true) {
    auto k = clock.find(':');
    parts[count++] = clock.substr(0, k);
    if (k == std::string_view::npos || count > 3) break;
    clock = clock.substr(k + 1);
  }
  if (count < 2 || count > 3) return std::nullopt;
  std::int64_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    auto p = parts[i];
    if (p.empty() || p.size() > 3 || !std::all_of(p.begin(), p.end(), uni::is_ascii_digit)) return std::nullopt;
    std::uint32_t v = digits_value(p);
    if (i > 0 && (p.size() != 2 || v >= 60)) return std::nullopt;
    total = total * 60 + v;
  }
  std::int64_t millis = 0;
  if (frac) {
    if (frac->empty() || frac->size() > 3 || !std::all_of(frac->begin(), frac->end(), uni::is_ascii_digit))
      return std::nullopt;
    std::string padded(*frac);
    padded.resize(3, '0');
    millis = digits_value(padded);
  }
  return total * 1000 + millis;
}

std::vector<std::int64_t> find_clocks(std::string_view s) {
  std::vector<std::int64_t> out;
  std::size_t i = 0;
  while (i < s.size()) {
    bool starts = uni::is_ascii_digit(s[i]) && (i == 0 || (!uni::is_ascii_digit(s[i - 1]) && s[i - 1] != ':'));
    if (!starts) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < s.size() && (uni::is_ascii_digit(s[end]) || s[end] == ':')) ++end;
    std::string_view run = s.substr(i, end - i);
    while (!run.empty() && run.back() == ':') run.remove_suffix(1);
    if (auto ms = parse_clock(run)) out.push_back(*ms);
    i = end;
  }
  return out;
}

std::optional<std::pair<std::int32_t, std::size_t>> offset_at(std::string_view s, bool allow_short) {
  if (s.empty() || (s[0] != '+' && s[0] != '-')) return std::nullopt;
  std::int32_t sign = s[0] == '+' ? 1 : -1;
  std::size_t n = 0;
  while (digit_at(s, 1 + n)) ++n;
  std::size_t after = 1 + n;
  bool colon = after < s.size() && s[after] == ':';
  std::size_t colon_digits = 0;
  if (colon)
    while (digit_at(s, after + 1 + colon_digits)) ++colon_digits;
  std::uint32_t hours = 0, minutes = 0;
  std::size_t len = 0;
  if (colon) {
    if (colon_digits != 2 || (n != 2 && !(n == 1 && allow_short))) return std::nullopt;
    hours = digits_value(s.substr(1, n));
    minutes = digits_value(s.substr(after + 1, 2));
    len = after + 3;
  } else if (n == 4) {
    hours = digits_value(s.substr(1, 2));
    minutes = digits_value(s.substr(3, 2));
    len = 5;
  } else if ((n == 1 || n == 2) && allow_short) {
    hours = digits_value(s.substr(1, n));
    len = after;
  } else {
    return std::nullopt;
  }
  if (hours > 14 || minutes > 59) return std::nullopt;
  if (len < s.size() && (uni::is_ascii_digit(s[len]) || s[len] == ':')) return std::nullopt;
  return std::pair{sign * static_cast<std::int32_t>(hours * 60 + minutes), len};
}

std::optional<ZoneMatch> parse_zone(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    auto off = offset_at(s, false);
    if (!off) return std::nullopt;
    return ZoneMatch{ZoneMatch::Kind::Fixed, off->first, off->second};
  }
  for (const auto& z : kZones) {
    if (!s.starts_with(z.text)) continue;
    std::size_t n = z.text.size();
    if (n < s.size()) {
      auto c = uni::at(s, n);
      if (c.valid && uni::is_alnum(c.cp)) continue;
    }
    if (z.text == "UTC" || z.text == "GMT") {
      if (auto off = offset_at(s.substr(3), true))
        return ZoneMatch{ZoneMatch::Kind::Fixed, off->first, 3 + off->second};
    }
    return ZoneMatch{z.kind, z.offset, n};
  }
  return std::nullopt;
}

bool us_daylight(const LocalTime& t) {
  int m = t.month();
  if (m >= 4 && m <= 10) return true;
  if (m != 3 && m != 11) return false;
  // The switch Sunday: the first Sunday on or after the 8th of March or the
  // 1st of November.
  int first = m == 3 ? 8 : 1;
  int wd = weekday(days_from_civil(t.year(), m, first));
  int sunday = first + (7 - wd) % 7;
  int d = t.day();
  if (m == 3) return d > sunday || (d == sunday && t.hour() >= 2);
  return d < sunday || (d == sunday && t.hour() < 2);
}

}  // namespace time
}  // namespace qarn_import
