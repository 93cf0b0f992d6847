#include "qarn_import/note_time.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "qarn_import/unicode.hpp"

namespace qarn_import::note {
namespace {

constexpr double kMinutesPerDay = 1440.0;

bool digit(std::string_view s, std::size_t i) { return i < s.size() && uni::is_ascii_digit(s[i]); }

bool letter_at(std::string_view s, std::size_t i) {
  if (i >= s.size()) return false;
  auto c = uni::at(s, i);
  return c.valid && uni::is_alpha(c.cp);
}

struct Clock {
  std::uint32_t hour, minute, second;
  std::size_t end;
};

// h:mm or hh:mm, optionally :ss, at `i`; not followed by a digit or ":".
std::optional<Clock> clock_at(std::string_view s, std::size_t i) {
  std::size_t n = 0;
  while (digit(s, i + n)) ++n;
  if (n < 1 || n > 2) return std::nullopt;
  std::size_t k = i + n;
  if (k >= s.size() || s[k] != ':' || !digit(s, k + 1) || !digit(s, k + 2)) return std::nullopt;
  Clock c{static_cast<std::uint32_t>(std::stoul(std::string(s.substr(i, n)))),
          static_cast<std::uint32_t>((s[k + 1] - '0') * 10 + (s[k + 2] - '0')), 0, k + 3};
  if (c.end < s.size() && s[c.end] == ':' && digit(s, c.end + 1) && digit(s, c.end + 2)) {
    c.second = static_cast<std::uint32_t>((s[c.end + 1] - '0') * 10 + (s[c.end + 2] - '0'));
    c.end += 3;
  }
  if (c.end < s.size() && (uni::is_ascii_digit(s[c.end]) || s[c.end] == ':')) return std::nullopt;
  if (c.minute > 59 || c.second > 59) return std::nullopt;
  return c;
}

bool clock_may_start(std::string_view line, std::size_t p) {
  if (!uni::is_ascii_digit(line[p])) return false;
  if (p == 0) return true;
  char prev = line[p - 1];
  return !uni::is_ascii_digit(prev) && std::string_view("-./:@_").find(prev) == std::string_view::npos;
}

// After a clock: a range end such as «– 9:45 am» is passed over, so that
// the zone after the range applies to the start.
std::string_view skip_range_end(std::string_view rest) {
  std::string_view r = uni::trim_start(rest);
  std::size_t sep = 0;
  if (r.starts_with("to ")) sep = 3;
  else if (r.starts_with("-")) sep = 1;
  else if (r.starts_with("\u2013") || r.starts_with("\u2014")) sep = 3;
  if (sep == 0) return rest;
  std::string_view after = uni::trim_start(r.substr(sep));
  if (after.empty() || !uni::is_ascii_digit(after[0])) return rest;
  auto second = clock_at(after, 0);
  if (!second) return rest;
  return am_pm(after.substr(second->end)).second;
}

std::optional<When> read_date_value(std::string_view value) {
  if (auto w = time::parse_iso(value)) return w;
  if (auto w = time::find_time(value)) return w;
  if (auto d = time::find_date(value)) return When{*d};
  return std::nullopt;
}

std::int64_t round_half_away(double v) { return static_cast<std::int64_t>(std::round(v)); }

// The whole text as a finite decimal number.
std::optional<double> number(std::string_view t) {
  if (t.empty()) return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// A length of more than nothing and less than a day, in minutes.
std::optional<std::int64_t> length_ms(double minutes) {
  if (!(minutes > 0 && minutes < kMinutesPerDay)) return std::nullopt;
  return round_half_away(minutes * 60'000.0);
}

// The unit of `units` that `text` starts with as a whole word, if any.
template <std::size_t N>
std::optional<std::string_view> unit_at(std::string_view text, const std::array<std::string_view, N>& units) {
  for (std::string_view unit : units)
    if (text.starts_with(unit) && !letter_at(text, unit.size())) return unit;
  return std::nullopt;
}

constexpr std::array<std::string_view, 3> kMinuteUnits = {"minutes", "mins", "min"};
// Longest first, so that "hours" is not read as "h" and a letter.
constexpr std::array<std::string_view, 5> kHourUnits = {"hours", "hour", "hrs", "hr", "h"};
// After hours, "m" is minutes too ("1h3m"); alone it may be metres.
constexpr std::array<std::string_view, 4> kMinuteAfterHourUnits = {"minutes", "mins", "min", "m"};
constexpr std::array<std::string_view, 5> kSecondUnits = {"seconds", "secs", "sec", "s", "second"};
// No recording runs for weeks: a bigger count of hours is something else.
constexpr double kMaxLengthHours = 1000.0;

// A decimal number at `i`: its end (byte offset). A decimal comma counts
// with one or two digits after it ("1,5 h"); with three it may as well
// group thousands ("1,500"), so the number ends before it.
std::size_t number_end(std::string_view text, std::size_t i) {
  while (i < text.size()) {
    if (uni::is_ascii_digit(text[i]) || (text[i] == '.' && digit(text, i + 1))) {
      ++i;
    } else if (text[i] == ',' && digit(text, i + 1) && !(digit(text, i + 2) && digit(text, i + 3))) {
      ++i;
    } else {
      break;
    }
  }
  return i;
}

std::size_t blanks_end(std::string_view text, std::size_t i) {
  while (i < text.size() && (text[i] == ' ' || text[i] == '*')) ++i;
  return i;
}

// A number may start where no other number runs into it.
bool number_starts(std::string_view text, std::size_t i) {
  if (!uni::is_ascii_digit(text[i])) return false;
  if (i == 0) return true;
  const char prev = text[i - 1];
  if (uni::is_ascii_digit(prev) || prev == '.' || prev == ':') return false;
  return !(prev == ',' && i >= 2 && uni::is_ascii_digit(text[i - 2]));
}

std::optional<double> number_at(std::string_view text, std::size_t from, std::size_t to) {
  std::string written(text.substr(from, to - from));
  std::replace(written.begin(), written.end(), ',', '.');
  return number(written);
}

// One part of a length, «3 min», at `i`: its count and where it ends.
struct LengthPart {
  double count = 0;
  std::size_t end = 0;
};

template <std::size_t N>
std::optional<LengthPart> part_at(std::string_view text, std::size_t i, const std::array<std::string_view, N>& units) {
  if (i >= text.size() || !number_starts(text, i)) return std::nullopt;
  const std::size_t end = number_end(text, i);
  const std::size_t k = blanks_end(text, end);
  auto unit = unit_at(text.substr(k), units);
  auto count = unit ? number_at(text, i, end) : std::nullopt;
  if (!count) return std::nullopt;
  return LengthPart{*count, k + unit->size()};
}

// A whole length at `i`, as minutes, and where it ends: minutes («45
// min»), or hours with minutes and seconds after them («1 h 3 min», «1h3m»,
// «2 hours»), seconds only after minutes. A length outside its bounds is
// none as a whole: none of its parts is read as a length of its own.
struct Length {
  std::optional<std::int64_t> ms;
  std::size_t end = 0;
};

std::optional<Length> length_at(std::string_view text, std::size_t i) {
  auto seconds_after = [&](std::size_t from, double& minutes) {
    if (auto s = part_at(text, blanks_end(text, from), kSecondUnits)) {
      minutes += s->count / 60;
      return s->end;
    }
    return from;
  };
  if (auto m = part_at(text, i, kMinuteUnits)) {
    double minutes = m->count;
    const std::size_t end = seconds_after(m->end, minutes);
    return Length{length_ms(minutes), end};
  }
  auto h = part_at(text, i, kHourUnits);
  if (!h) return std::nullopt;
  double minutes = h->count * 60;
  std::size_t end = h->end;
  if (auto m = part_at(text, blanks_end(text, end), kMinuteAfterHourUnits)) {
    minutes += m->count;
    end = seconds_after(m->end, minutes);
  }
  if (!(minutes > 0 && minutes < kMaxLengthHours * 60)) return Length{std::nullopt, end};
  return Length{round_half_away(minutes * 60'000.0), end};
}

}  // namespace

std::optional<std::int64_t> minutes_ms(std::string_view text) {
  std::string_view t = uni::trim_char(uni::trim(text), '"');
  if (t.starts_with('+')) t.remove_prefix(1);
  auto v = number(t);
  if (!v) return std::nullopt;
  return length_ms(*v);
}

std::optional<When> fm_recorded(const FrontMatter& fm) {
  auto local_value = fm.get("source_recorded_local");
  if (!local_value) local_value = fm.get("recorded_local");
  std::optional<When> local_stamp;
  std::optional<Date> local_date;
  if (local_value) {
    if (auto found = time::find_time_at(*local_value)) {
      local_stamp = time::find_time(*local_value);
      local_date = found->first.date();
    }
  }
  std::optional<std::string> value;
  for (auto key : {"recorded", "date", "meeting_date"}) {
    value = fm.get(key);
    if (value) break;
  }
  if (!value) return local_stamp;
  auto read = read_date_value(*value);
  if (!read) return std::nullopt;
  if (const auto* day = std::get_if<Date>(&*read)) {
    if (local_stamp && local_date == *day) return local_stamp;
  }
  return read;
}

std::optional<When> when_from_front_matter(const FrontMatter& fm) {
  if (auto v = fm.get("recorded_utc")) {
    auto w = time::parse_iso(*v);
    if (w && std::holds_alternative<Utc>(*w)) return w;
  }
  return fm_recorded(fm);
}

std::pair<Meridiem, std::string_view> am_pm(std::string_view text) {
  std::string_view s = uni::trim_start(text);
  static constexpr std::pair<std::string_view, Meridiem> kMarkers[] = {
      {"a.m.", Meridiem::Am}, {"p.m.", Meridiem::Pm}, {"am", Meridiem::Am}, {"pm", Meridiem::Pm}};
  for (const auto& [word, marker] : kMarkers) {
    if (uni::starts_with_icase_ascii(s, word) && !letter_at(s, word.size())) return {marker, s.substr(word.size())};
  }
  return {Meridiem::None, text};
}

std::vector<std::pair<std::size_t, Date>> dates_in(std::string_view line, std::size_t limit) {
  std::vector<std::pair<std::size_t, Date>> out;
  for (std::size_t p = 0; p < limit && p < line.size(); ++p) {
    if (!uni::is_ascii_digit(line[p]) || (p > 0 && uni::is_ascii_digit(line[p - 1]))) continue;
    if (digit(line, p + 10)) continue;
    if (auto d = time::parse_date_prefix(line.substr(p))) out.emplace_back(p + 10, *d);
  }
  return out;
}

std::optional<When> header_time(std::string_view header, std::optional<Date> hint) {
  std::optional<Date> default_date = hint ? hint : time::find_date(header);
  std::size_t pos = 0;
  while (pos <= header.size()) {
    auto nl = header.find('\n', pos);
    std::string_view line = header.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Every date of the line, found once; a clock looks at those that
    // start before it.
    auto line_dates = dates_in(line, line.size());
    std::size_t dates_before = 0;
    for (std::size_t p = 0; p < line.size(); ++p) {
      while (dates_before < line_dates.size() && line_dates[dates_before].first - 10 < p) ++dates_before;
      if (!clock_may_start(line, p)) continue;
      auto clock = clock_at(line, p);
      if (!clock) continue;
      auto [marker, rest] = am_pm(line.substr(clock->end));
      rest = skip_range_end(rest);
      auto zone = time::parse_zone(uni::trim_start(rest));
      std::optional<std::pair<std::size_t, Date>> last_date;
      if (dates_before > 0) last_date = line_dates[dates_before - 1];
      bool adjacent = false;
      if (last_date && last_date->first <= p && p - last_date->first <= 2) {
        auto between = line.substr(last_date->first, p - last_date->first);
        adjacent = between.find_first_not_of(" ,T") == std::string_view::npos;
      }
      if (!zone && marker == Meridiem::None && !adjacent) continue;
      std::uint32_t hour = clock->hour;
      if (marker != Meridiem::None) {
        if (hour < 1 || hour > 12) continue;
        if (marker == Meridiem::Am && hour == 12) hour = 0;
        if (marker == Meridiem::Pm && hour < 12) hour += 12;
      }
      std::optional<Date> date = last_date ? std::optional<Date>(last_date->second) : default_date;
      if (!date) continue;
      auto t = LocalTime::make(date->year(), date->month(), date->day(), hour, clock->minute, clock->second);
      if (!t) continue;
      if (!zone) return When{*t};
      return When{Utc{t->as_if_utc_ms() - std::int64_t{time::offset_at_time(*zone, *t)} * 60'000}};
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return std::nullopt;
}

std::optional<std::int64_t> header_minutes(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto length = length_at(text, i);
    if (!length) {
      ++i;
      continue;
    }
    if (length->ms) return length->ms;
    i = length->end;
  }
  return std::nullopt;
}

}  // namespace qarn_import::note
