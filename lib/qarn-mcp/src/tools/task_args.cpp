// The readings the task tools share: a due in the user's local time, labels,
// a repeat rule, a priority, and a value that an empty text clears.
#include <fmt/core.h>

#include "qarn_core/repo/tasks.hpp"
#include "qarn_core/text/text.hpp"
#include "qarn_mcp/store/local_due.hpp"
#include "qarn_mcp/store/task_changes.hpp"
#include "qarn_mcp/time.hpp"
#include "qarn_mcp/tools/args.hpp"
#include "qarn_mcp/tools/tasks.hpp"
#include "qarn_support/civil_days.hpp"

namespace qarn_mcp::tools::tasks {
namespace {

namespace core_tasks = qarn_core::repo::tasks;
using store::tasks::Due;


bool digits(std::string_view text, std::size_t min, std::size_t max) {
  return text.size() >= min && text.size() <= max &&
         std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

int number(std::string_view digits_only) {
  int value = 0;
  for (char c : digits_only) value = value * 10 + (c - '0');
  return value;
}

// "2026-11-12": a year of four digits, then a month and a day of one or two,
// naming a day the calendar has. "2026-02-30" is not one, so it is read as
// any other text that is not a date.
bool calendar_date(std::string_view text) {
  const auto first = text.find('-');
  const auto second = first == std::string_view::npos ? first : text.find('-', first + 1);
  if (second == std::string_view::npos) return false;
  const std::string_view year = text.substr(0, first);
  const std::string_view month = text.substr(first + 1, second - first - 1);
  const std::string_view day = text.substr(second + 1);
  if (!digits(year, 4, 4) || !digits(month, 1, 2) || !digits(day, 1, 2)) return false;
  return date::year_month_day{date::year{number(year)}, date::month{static_cast<unsigned>(number(month))},
                              date::day{static_cast<unsigned>(number(day))}}
      .ok();
}

// The offset a time ends in, Z or +hh:mm or -hh:mm: how many characters it
// takes and its minutes east of UTC.
struct Offset {
  std::size_t length = 0;
  int minutes = 0;
};

std::optional<Offset> offset_at_end(std::string_view text) {
  if (text.ends_with('Z') || text.ends_with('z')) return Offset{1, 0};
  if (text.size() < 6) return std::nullopt;
  const std::string_view tail = text.substr(text.size() - 6);
  if ((tail[0] != '+' && tail[0] != '-') || !digits(tail.substr(1, 2), 2, 2) || tail[3] != ':' ||
      !digits(tail.substr(4), 2, 2))
    return std::nullopt;
  const int hours = (tail[1] - '0') * 10 + (tail[2] - '0');
  const int minutes = (tail[4] - '0') * 10 + (tail[5] - '0');
  if (hours > 23 || minutes > 59) return std::nullopt;
  return Offset{6, (tail[0] == '-' ? -1 : 1) * (hours * 60 + minutes)};
}

// The instant a local clock reading names, read by `time::parse` as if it
// were UTC; a skipped time moves one hour later.
std::int64_t on_local_clock(std::int64_t wall_ms) {
  const std::int64_t day = qarn_support::floor_div(wall_ms, qarn_support::kDayMs);
  const std::int64_t in_day = wall_ms - day * qarn_support::kDayMs;
  const date::year_month_day ymd{date::sys_days{date::days{day}}};
  return core_tasks::local_at(ymd, static_cast<std::uint32_t>(in_day / 1000),
                              static_cast<std::uint32_t>(in_day % 1000) * 1'000'000);
}

// A date and time: with its own offset (RFC 3339, or minutes without seconds
// such as 2026-11-12T15:00+02:00), else on the user's clock.
std::optional<std::int64_t> instant(std::string_view text) {
  if (auto offset = offset_at_end(text)) {
    if (auto exact = time::parse(text)) return exact;
    const std::string_view body = text.substr(0, text.size() - offset->length);
    const auto t = body.find('T');
    if (t == std::string_view::npos || body.find(' ') != std::string_view::npos ||
        body.find(':', body.find(':') + 1) != std::string_view::npos)
      return std::nullopt;
    auto wall = time::parse(body);
    if (!wall) return std::nullopt;
    return *wall - static_cast<std::int64_t>(offset->minutes) * 60'000;
  }
  auto wall = time::parse(text);
  if (!wall) return std::nullopt;
  return on_local_clock(*wall);
}

}  // namespace

Result<Due> due(std::string_view text, std::optional<bool> all_day) {
  const std::string_view trimmed = qarn_core::trim(text);
  if (calendar_date(trimmed)) {
    if (all_day == false)
      return std::unexpected(
          bad("due is a date without a time, so it is due all day. Give a time too, or leave due_all_day out."));
    auto day = core_tasks::parse_due(trimmed);
    if (!day) return std::unexpected(bad("due is not a date."));
    return *day;
  }
  auto at = instant(trimmed);
  if (!at)
    return std::unexpected(
        bad("due must be a date such as 2026-11-12 or a date and time such as 2026-11-12T15:00."));
  if (all_day != true) return Due{*at, false};
  auto day = core_tasks::parse_due(store::tasks::day_text(core_tasks::local_date(*at)));
  if (!day) return std::unexpected(bad("due is not a date."));
  return *day;
}

Result<std::vector<std::string>> labels(const std::vector<std::string>& given) {
  if (given.size() > core_tasks::kMaxLabels)
    return std::unexpected(bad(fmt::format("labels can have at most {} items.", core_tasks::kMaxLabels)));
  auto cleaned = core_tasks::clean_labels(given);
  if (!cleaned)
    return std::unexpected(bad(store::tasks::as_sentence(cleaned.error().text()).value_or(cleaned.error().text())));
  return std::move(*cleaned);
}

Result<std::optional<store::tasks::Recurrence>> repeats(std::string_view text) {
  const std::string_view rule = qarn_core::trim(text);
  if (rule.empty() || rule == "none") return std::optional<store::tasks::Recurrence>();
  auto known = store::tasks::Recurrence::from_text(rule);
  if (!known.is_known()) return std::unexpected(bad("repeats must be daily, weekdays, weekly, monthly or none."));
  return std::optional(known);
}

Result<std::uint8_t> priority(std::int64_t value) {
  if (value < 1 || value > 4) return std::unexpected(bad("priority must be 1 (the most urgent) to 4 (none)."));
  return static_cast<std::uint8_t>(value);
}

Result<store::tasks::Patch<std::string>> clearable(std::string_view name, const std::optional<std::string>& value) {
  if (!value) return store::tasks::Patch<std::string>();
  if (qarn_core::trim(*value).empty()) return store::tasks::Patch<std::string>(std::in_place);
  auto checked = QARN_TRY(name_text(name, *value, kNameChars));
  return store::tasks::Patch<std::string>(std::move(checked));
}

}  // namespace qarn_mcp::tools::tasks
