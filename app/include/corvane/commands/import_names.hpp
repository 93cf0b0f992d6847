// What a recording's file name tells of it, and local clock readings as
// instants. `hints_for` reads a title and a local date and time from names
// such as "2024-03-05 14-30 Weekly sync.m4a" or "IMG_20240305_143000.wav";
// the single-file import uses them. `local_to_utc_ms` turns a local date and
// time into an instant with the computer's own time zone: the single-file
// import and the folder import's apply step (through `local_time_to_utc_ms`)
// use it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "corvane/shell/local_time.hpp"
#include "qarn_import/time.hpp"

namespace corvane::commands::import_names {

using qarn_import::LocalTime;

struct NameHints {
  // None when the name says nothing useful ("Recording 3", only a stamp).
  std::optional<std::string> title;
  // The first date and time found in the name (or in its folder's name).
  std::optional<LocalTime> time;
};

// The title and the time the path's file name (or, for the time, the name of
// its folder) gives. Never fails.
NameHints hints_for(const std::filesystem::path& path);

// Removes every date-and-time stamp from the text; answers the first one and
// what is left. Each stamp's digits become a single space.
std::pair<std::optional<LocalTime>, std::string> take_stamp(std::string_view text);

// "yyyymmdd" and "hhmmss" as a clock reading, checked as `stamp` does.
std::optional<LocalTime> split_compact(std::string_view date, std::string_view time);

// The decimal value of the digits between the byte positions; none for an
// empty range, a non-digit or a value beyond 32 bits.
std::optional<std::uint32_t> num(std::string_view text, std::size_t start, std::size_t end);

// A clock reading with year 2000 to 2100, month 1 to 12, day 1 to 31 (every
// month: the calendar is checked by `local_to_utc_ms`), hour below 24,
// minute and second below 60.
std::optional<LocalTime> stamp(std::uint32_t year, std::uint32_t month, std::uint32_t day, std::uint32_t hour,
                               std::uint32_t minute, std::uint32_t second);

// The meeting title the rest of a file name gives: separators and a trailing
// "recording" dropped; none when what is left is generic ("Voice memo 2").
std::optional<std::string> title_from(std::string_view text);

// The zone conversions (shell/local_time.hpp), as the imports name them.
using local_time::local_to_utc_ms;
namespace unix_tz {
using local_time::offset_at;
}  // namespace unix_tz

// `local_to_utc_ms` as a value, for callers that take the zone conversion as
// a parameter (the folder import's apply step).
struct LocalTimeToUtcMs {
  std::optional<std::int64_t> operator()(const LocalTime& local) const { return local_to_utc_ms(local); }
};
inline constexpr LocalTimeToUtcMs local_time_to_utc_ms{};

}  // namespace corvane::commands::import_names
