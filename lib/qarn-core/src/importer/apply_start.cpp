// When a new imported meeting started. Files give an exact instant, a local
// wall-clock time or only a day; local times become instants through the
// converter the import command passes in (the computer's own time zone), so
// the core needs no zone data of its own. Without any of these the first
// readable file's modification time stands in for the meeting's end.
#include "importer/apply_steps.hpp"
#include "importer/file_meta.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_support/saturating.hpp"

namespace qarn_core::importer::apply {
namespace {

using qarn_import::LocalTime;

constexpr std::string_view kNoSuchLocalTime = "the start time does not exist in this computer's time zone";
constexpr std::int64_t kHourMs = 3'600'000;
// A day-only start means the morning of that day.
constexpr std::uint32_t kDayStartHour = 9;

std::optional<std::int64_t> convert(const Ctx& ctx, const LocalTime& local) {
  const auto& to_utc = ctx.options->local_to_utc;
  return to_utc ? to_utc(local) : std::nullopt;
}

// A time the clocks skip in spring is read as the same instant as the
// wall-clock time one hour later, less that hour: 02:30 on the night the
// clocks go from 02:00 to 03:00 is the instant 03:30 stands for, less one
// hour, which is what 02:30 would have been without the change.
Result<std::int64_t> local_start(const Ctx& ctx, const LocalTime& local) {
  if (const auto at = convert(ctx, local)) return *at;
  const auto later = LocalTime::utc_civil(qarn_support::saturating_add(local.as_if_utc_ms(), kHourMs));
  if (const auto at = convert(ctx, later)) return *at - kHourMs;
  return fail(Error::invalid(std::string(kNoSuchLocalTime)));
}

std::optional<std::int64_t> modified_ms(const std::filesystem::path& path) {
  const auto meta = scan::read_meta(path, scan::Links::Follow);
  if (!meta) return std::nullopt;
  return static_cast<std::int64_t>(meta->stamp.mtime_ns / 1'000'000);
}

}  // namespace

Result<std::int64_t> start_of(const Ctx& ctx, const pair::PlannedMeeting& planned,
                              const std::vector<ItemKnown>& items) {
  if (const auto when = planned.started ? planned.started->when() : std::nullopt) {
    if (const auto* utc = std::get_if<qarn_import::Utc>(&*when)) return utc->ms;
    if (const auto* local = std::get_if<LocalTime>(&*when)) return local_start(ctx, *local);
    const auto& day = std::get<qarn_import::Date>(*when);
    return local_start(ctx, *LocalTime::make(day.year(), day.month(), day.day(), kDayStartHour, 0, 0));
  }
  for (const auto& [item, known] : items)
    if (const auto modified = modified_ms(item->path))
      return qarn_support::saturating_sub(*modified, planned.duration_ms.value_or(0));
  return ctx.now;
}

}  // namespace qarn_core::importer::apply
