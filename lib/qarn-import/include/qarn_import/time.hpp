// Dates, wall-clock times, ISO 8601 stamps, transcript clocks and zone
// abbreviations as imported files write them. Everything here is a pure
// function of its text: no clock, no system time zone and no zone database
// is consulted, so a file imports the same way on every machine. Turning a
// local time in the user's own zone into an instant belongs to the import
// commands, which use the operating system for it.
//
// Positions and lengths are byte offsets into UTF-8 text. Dates outside the
// years 2000 to 2100 count as no date.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qarn_import {

// A valid calendar day between 2000-01-01 and 2100-12-31.
class Date {
 public:
  static std::optional<Date> make(std::uint32_t year, std::uint32_t month, std::uint32_t day);

  std::uint16_t year() const { return year_; }
  std::uint8_t month() const { return month_; }
  std::uint8_t day() const { return day_; }
  // Days from this date to `other`: positive when `other` is later.
  std::int64_t days_until(const Date& other) const;

  friend bool operator==(const Date&, const Date&) = default;
  friend auto operator<=>(const Date&, const Date&) = default;

 private:
  Date(std::uint16_t y, std::uint8_t m, std::uint8_t d) : year_(y), month_(m), day_(d) {}
  std::uint16_t year_;
  std::uint8_t month_;
  std::uint8_t day_;
};

// A wall-clock date and time of day without a zone.
class LocalTime {
 public:
  // Validated: the rules of Date::make, hour < 24, minute and second < 60.
  static std::optional<LocalTime> make(std::uint32_t year, std::uint32_t month, std::uint32_t day,
                                       std::uint32_t hour, std::uint32_t minute, std::uint32_t second);
  // Any instant's civil time in UTC; the year may lie outside 2000..2100.
  static LocalTime utc_civil(std::int64_t unix_ms);
  // The fields as given, unchecked: a clock reading whose calendar check
  // comes later, such as a file name's 31 February, which only the
  // operating system's conversion to an instant refuses.
  static LocalTime from_fields(std::uint16_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour,
                               std::uint8_t minute, std::uint8_t second) {
    return LocalTime(year, month, day, hour, minute, second);
  }

  std::uint16_t year() const { return year_; }
  std::uint8_t month() const { return month_; }
  std::uint8_t day() const { return day_; }
  std::uint8_t hour() const { return hour_; }
  std::uint8_t minute() const { return minute_; }
  std::uint8_t second() const { return second_; }
  // The calendar day, when it lies in the supported range.
  std::optional<Date> date() const { return Date::make(year_, month_, day_); }
  // Milliseconds since the Unix epoch of this wall-clock time read as UTC.
  std::int64_t as_if_utc_ms() const;

  friend bool operator==(const LocalTime&, const LocalTime&) = default;

 private:
  LocalTime(std::uint16_t y, std::uint8_t mo, std::uint8_t d, std::uint8_t h, std::uint8_t mi, std::uint8_t s)
      : year_(y), month_(mo), day_(d), hour_(h), minute_(mi), second_(s) {}
  std::uint16_t year_;
  std::uint8_t month_, day_, hour_, minute_, second_;
};

// An exact instant: milliseconds since 1970-01-01T00:00:00 UTC.
struct Utc {
  std::int64_t ms = 0;
  friend bool operator==(const Utc&, const Utc&) = default;
};

// A meeting start as a file tells it: an instant (Utc), a local date and
// time (LocalTime) or a calendar day (Date).
using When = std::variant<Utc, LocalTime, Date>;

// The calendar day of a local time or a day; none for an instant.
std::optional<Date> local_date_of(const When& when);

// A zone found at the start of a text.
struct ZoneMatch {
  enum class Kind {
    Fixed,   // the offset always applies
    UsRule,  // a US zone's standard offset, one hour more in US summer time
  };
  Kind kind = Kind::Fixed;
  std::int32_t offset_minutes = 0;  // east of UTC
  std::size_t length = 0;           // bytes of the text the zone took
  friend bool operator==(const ZoneMatch&, const ZoneMatch&) = default;
};

std::ostream& operator<<(std::ostream& os, const Date& d);
std::ostream& operator<<(std::ostream& os, const LocalTime& t);
std::ostream& operator<<(std::ostream& os, const Utc& u);
std::ostream& operator<<(std::ostream& os, const ZoneMatch& z);

namespace time {

// A yyyy-mm-dd date in the first ten bytes; what follows is not looked at.
std::optional<Date> parse_date_prefix(std::string_view text);
// The first yyyy-mm-dd date not glued to further digits.
std::optional<Date> find_date(std::string_view text);
// The first date followed by a time of day, and the byte just after it.
std::optional<std::pair<LocalTime, std::size_t>> find_time_at(std::string_view text);
// The first date with a time of day, as an instant when a zone follows.
std::optional<When> find_time(std::string_view text);
// A text that is one ISO 8601 stamp: a day, a local time or an instant.
std::optional<When> parse_iso(std::string_view text);
// A transcript clock such as 1:02 or 01:02:03,500, in milliseconds.
std::optional<std::int64_t> parse_clock(std::string_view text);
// The milliseconds of every clock in the text, in text order.
std::vector<std::int64_t> find_clocks(std::string_view text);
// A zone abbreviation or numeric offset at the very start of the text.
std::optional<ZoneMatch> parse_zone(std::string_view text);
// A numeric UTC offset (+hh:mm, +hhmm; with `allow_short` also +h:mm, +hh,
// +h) at the very start: (minutes east, length).
std::optional<std::pair<std::int32_t, std::size_t>> offset_at(std::string_view text, bool allow_short);
// Whether US daylight-saving time is in force at this US wall-clock time.
bool us_daylight(const LocalTime& t);
// The zone's offset in minutes east at this local time (US rule applied).
std::int32_t offset_at_time(const ZoneMatch& zone, const LocalTime& t);

}  // namespace time
}  // namespace qarn_import
