#include "qarn_core/time/local_dates.hpp"

#include <date/tz.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "qarn_core/text/text.hpp"

namespace qarn_core::repo::tasks {
namespace {

using namespace std::chrono;

constexpr std::string_view kZoneInfoDir = "/usr/share/zoneinfo/";

const date::time_zone* utc_zone() { return date::locate_zone("UTC"); }

const date::time_zone* system_zone() {
  try {
    return date::current_zone();
  } catch (const std::exception&) {
    return utc_zone();
  }
}

// The date library's current_zone() looks only at /etc/localtime, so TZ is
// read here, the way the C library reads it: an optional leading ':', then a
// zone name or a path into the zone folder. An empty TZ means UTC; one that
// names no zone of the database (a POSIX rule, say) falls back to the
// system's zone.
const date::time_zone* local_zone() {
  const char* env = std::getenv("TZ");
  if (env == nullptr) return system_zone();
  std::string_view tz = env;
  if (tz.starts_with(':')) tz.remove_prefix(1);
  if (tz.empty()) return utc_zone();
  if (tz.starts_with(kZoneInfoDir)) tz.remove_prefix(kZoneInfoDir.size());
  try {
    return date::locate_zone(tz);
  } catch (const std::exception&) {
  }
  return system_zone();
}

constexpr date::sys_days kFirstDay = date::year::min() / date::January / 1;
constexpr date::sys_days kLastDay = date::year::max() / date::December / 31;
constexpr seconds kFirstSecond = kFirstDay.time_since_epoch();
constexpr seconds kEndSecond = (kLastDay + days{1}).time_since_epoch();

bool in_calendar(seconds s) { return s >= kFirstSecond && s < kEndSecond; }

template <class T>
std::optional<T> read_whole(std::string_view text, const char* pattern) {
  std::istringstream in{std::string(text)};
  T value{};
  in >> date::parse(pattern, value);
  if (in.fail()) return std::nullopt;
  // The whole text must match: no seconds, zone or other trailing text.
  if (in.peek() != std::char_traits<char>::eof()) return std::nullopt;
  return value;
}

// "%H:%M" as a clock reading, in seconds since midnight. Read by hand: the
// date library reads the pattern into a duration and so accepts 25:00 and
// 12:60.
std::optional<std::uint32_t> read_clock(std::string_view text) {
  auto number = [&](std::size_t& i, unsigned limit) -> std::optional<unsigned> {
    std::size_t start = i;
    unsigned value = 0;
    while (i < text.size() && i - start < 2 && text[i] >= '0' && text[i] <= '9')
      value = value * 10 + unsigned(text[i++] - '0');
    if (i == start || value > limit) return std::nullopt;
    return value;
  };
  std::size_t i = 0;
  auto h = number(i, 23);
  if (!h || i >= text.size() || text[i++] != ':') return std::nullopt;
  auto m = number(i, 59);
  if (!m || i != text.size()) return std::nullopt;
  return *h * 3600 + *m * 60;
}

}  // namespace

std::optional<LocalDateTime> local_date_time(std::int64_t ms) {
  std::int64_t whole = ms / 1000;
  std::int64_t rem = ms % 1000;
  if (rem < 0) {
    --whole;
    rem += 1000;
  }
  seconds utc{whole};
  if (!in_calendar(utc)) return std::nullopt;
  seconds offset = local_zone()->get_info(date::sys_seconds{utc}).offset;
  seconds local = utc + offset;
  if (!in_calendar(local)) return std::nullopt;
  auto day = floor<days>(local);
  return LocalDateTime{date::year_month_day{date::sys_days{day}}, static_cast<std::uint32_t>((local - day).count()),
                       static_cast<std::uint32_t>(rem * 1'000'000)};
}

date::year_month_day local_date(std::int64_t ms) {
  if (auto local = local_date_time(ms)) return local->date;
  return date::year{1970} / date::January / 1;
}

std::int64_t local_at(date::year_month_day day, std::uint32_t secs, std::uint32_t nanos) {
  auto wanted = date::local_days{day} + seconds{secs};
  const date::time_zone* zone = local_zone();
  auto utc = [&]() -> std::optional<seconds> {
    // One hour later is tried once: that is where a spring-forward gap's
    // times land on the clock that was moved forward.
    for (auto at : {wanted, wanted + hours{1}}) {
      auto info = zone->get_info(at);
      switch (info.result) {
        case date::local_info::unique:
          return at.time_since_epoch() - info.first.offset;
        case date::local_info::ambiguous:
          return at.time_since_epoch() - std::min(info.first.offset, info.second.offset);
        default:
          break;
      }
    }
    return std::nullopt;
  }();
  seconds s = utc.value_or(wanted.time_since_epoch());
  return s.count() * 1000 + nanos / 1'000'000;
}

std::optional<unsigned> due_day(std::int64_t ms) {
  auto local = local_date_time(ms);
  if (!local) return std::nullopt;
  return static_cast<unsigned>(local->date.day());
}

std::optional<Due> parse_due(std::string_view date_text, std::optional<std::string_view> time_text) {
  auto day = read_whole<date::year_month_day>(trim(date_text), "%Y-%m-%d");
  if (!day || !day->ok()) return std::nullopt;
  std::string_view time = time_text ? trim(*time_text) : std::string_view{};
  if (time.empty()) return Due{local_at(*day, kNoonSeconds), true};
  auto clock = read_clock(time);
  if (!clock) return std::nullopt;
  return Due{local_at(*day, *clock), false};
}

}  // namespace qarn_core::repo::tasks
