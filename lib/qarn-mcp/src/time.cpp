#include "qarn_mcp/time.hpp"

#include <chrono>

#include <fmt/core.h>

#include "qarn_support/text.hpp"
#include "qarn_support/civil_days.hpp"

namespace qarn_mcp::time {
namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr std::int64_t kMsPerSecond = 1000;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

std::int64_t day_number(int y, unsigned m, unsigned d) {
  return sys_days(year_month_day(std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)))
      .time_since_epoch()
      .count();
}

// The instants RFC 3339 can write: from 0000-01-01 to the end of 9999.
const std::int64_t kFirstMs = day_number(0, 1, 1) * qarn_support::kDayMs;
const std::int64_t kEndMs = day_number(10000, 1, 1) * qarn_support::kDayMs;

// Reads the fixed forms left to right; every step fails without moving on.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ == text_.size(); }

  bool literal(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // Either of two letters ("T" or "t", "Z" or "z").
  bool either(char a, char b) { return literal(a) || literal(b); }

  // A number of `min_digits` to `max_digits` decimal digits.
  bool number(int min_digits, int max_digits, int& out) {
    int value = 0;
    int count = 0;
    while (count < max_digits && pos_ < text_.size() && is_digit(text_[pos_])) {
      value = value * 10 + (text_[pos_] - '0');
      ++pos_;
      ++count;
    }
    out = value;
    return count >= min_digits;
  }

  // An optional fraction of a second ("." and at least one digit), cut to
  // whole milliseconds.
  bool fraction(int& ms) {
    ms = 0;
    if (!literal('.')) return true;
    int count = 0;
    while (pos_ < text_.size() && is_digit(text_[pos_])) {
      if (count < 3) ms = ms * 10 + (text_[pos_] - '0');
      ++pos_;
      ++count;
    }
    if (count == 0) return false;
    for (; count < 3; ++count) ms *= 10;
    return true;
  }

 private:
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  std::string_view text_;
  std::size_t pos_ = 0;
};

struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
  int offset_minutes = 0;
};

// How many digits the two-digit fields take: RFC 3339 wants two exactly,
// the plain forms also take one ("2026-1-5").
struct Widths {
  int min;
};

bool date(Reader& r, Fields& f, Widths w) {
  return r.number(4, 4, f.year) && r.literal('-') && r.number(w.min, 2, f.month) && r.literal('-') &&
         r.number(w.min, 2, f.day);
}

bool hours_minutes(Reader& r, Fields& f, Widths w) {
  return r.number(w.min, 2, f.hour) && r.literal(':') && r.number(w.min, 2, f.minute);
}

bool seconds(Reader& r, Fields& f, Widths w) {
  return r.literal(':') && r.number(w.min, 2, f.second) && r.fraction(f.ms);
}

bool offset(Reader& r, Fields& f) {
  if (r.either('Z', 'z')) return true;
  int sign = r.literal('+') ? 1 : r.literal('-') ? -1 : 0;
  int hours = 0, minutes = 0;
  if (sign == 0 || !r.number(2, 2, hours) || !r.literal(':') || !r.number(2, 2, minutes)) return false;
  if (hours > 23 || minutes > 59) return false;
  f.offset_minutes = sign * (hours * 60 + minutes);
  return true;
}

std::optional<std::int64_t> to_ms(const Fields& f) {
  const year_month_day ymd{std::chrono::year(f.year), std::chrono::month(static_cast<unsigned>(f.month)),
                           std::chrono::day(static_cast<unsigned>(f.day))};
  if (!ymd.ok() || f.hour > 23 || f.minute > 59 || f.second > 59) return std::nullopt;
  const std::int64_t day = sys_days(ymd).time_since_epoch().count();
  const std::int64_t seconds = ((static_cast<std::int64_t>(f.hour) * 60 + f.minute) * 60) + f.second;
  return day * qarn_support::kDayMs + seconds * kMsPerSecond + f.ms -
         static_cast<std::int64_t>(f.offset_minutes) * 60'000;
}

using Form = bool (*)(Reader&, Fields&);

constexpr Widths kStrict{2};
constexpr Widths kPlain{1};

constexpr Form kForms[] = {
    [](Reader& r, Fields& f) {
      return date(r, f, kStrict) && r.either('T', 't') && hours_minutes(r, f, kStrict) && seconds(r, f, kStrict) &&
             offset(r, f);
    },
    [](Reader& r, Fields& f) {
      return date(r, f, kPlain) && r.literal('T') && hours_minutes(r, f, kPlain) && seconds(r, f, kPlain);
    },
    [](Reader& r, Fields& f) { return date(r, f, kPlain) && r.literal('T') && hours_minutes(r, f, kPlain); },
    [](Reader& r, Fields& f) {
      return date(r, f, kPlain) && r.literal(' ') && hours_minutes(r, f, kPlain) && seconds(r, f, kPlain);
    },
    [](Reader& r, Fields& f) { return date(r, f, kPlain) && r.literal(' ') && hours_minutes(r, f, kPlain); },
    [](Reader& r, Fields& f) { return date(r, f, kPlain); },
};

}  // namespace

std::string iso(std::int64_t unix_ms) {
  if (unix_ms < kFirstMs || unix_ms >= kEndMs) return fmt::format("{}", unix_ms);
  const std::int64_t day = floor_div(unix_ms, qarn_support::kDayMs);
  const std::int64_t in_day = unix_ms - day * qarn_support::kDayMs;
  const year_month_day ymd{sys_days(days(day))};
  const std::int64_t seconds = in_day / kMsPerSecond;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), seconds / 3600,
                     seconds / 60 % 60, seconds % 60, in_day % kMsPerSecond);
}

std::optional<std::string> iso_or_none(const std::optional<std::int64_t>& unix_ms) {
  if (!unix_ms) return std::nullopt;
  return iso(*unix_ms);
}

std::optional<std::int64_t> parse(std::string_view text) {
  const std::string_view trimmed = qarn_support::trim(text);
  for (Form form : kForms) {
    Reader reader(trimmed);
    Fields fields;
    if (form(reader, fields) && reader.at_end()) {
      if (auto ms = to_ms(fields)) return ms;
    }
  }
  return std::nullopt;
}

}  // namespace qarn_mcp::time
