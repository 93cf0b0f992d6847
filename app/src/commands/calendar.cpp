// `list_upcoming_meetings`: the supplied calendar rows of a window, cleaned
// for display. The rows come from agents, so their texts and attendee lists
// are read leniently: what cannot be shown is left out, never refused.
#include "corvane/commands/calendar.hpp"

#include <nlohmann/json.hpp>

#include "library_call.hpp"
#include "qarn_core/text/text.hpp"
#include "views/dto_json.hpp"

namespace corvane::commands::calendar {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using qarn_core::Db;

// `until - from`, computed without overflow, is at most the longest window.
bool window_fits(std::int64_t from, std::int64_t until) {
  if (until < from) return false;
  return static_cast<std::uint64_t>(until) - static_cast<std::uint64_t>(from) <=
         static_cast<std::uint64_t>(kMaxWindowMs);
}

std::optional<std::string> shown_text(const std::optional<std::string>& text) {
  if (!text || qarn_core::trim(*text).empty()) return std::nullopt;
  return text;
}

std::vector<std::string> attendees_of(const std::optional<std::string>& text) {
  if (!text) return {};
  const json parsed = json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_array()) return {};
  return attendee_names(parsed);
}

qarn_core::Awaitable<Reply> list_upcoming_meetings(Call call) {
  auto library = library_of(call);
  if (!library) co_return std::unexpected(std::move(library.error()));
  auto from = call.int_arg("from");
  if (!from) co_return std::unexpected(std::move(from.error()));
  auto until = call.int_arg("until");
  if (!until) co_return std::unexpected(std::move(until.error()));
  auto work = [from = *from, until = *until](const Db& db, const auto&) -> Reply {
    auto views = list(db, from, until);
    if (!views) return std::unexpected(std::move(views.error()));
    return to_json(*views);
  };
  co_return co_await reply_on(std::move(*library), std::move(work));
}

}  // namespace

std::string to_json(const std::vector<UpcomingView>& views) {
  auto out = ordered_json::array();
  for (const auto& v : views)
    out.push_back({{"id", v.id},
                   {"title", dto::or_null(v.title)},
                   {"startsAt", v.starts_at},
                   {"endsAt", dto::or_null(v.ends_at)},
                   {"sourceApp", dto::or_null(v.source_app)},
                   {"attendees", v.attendees},
                   {"autoRecord", v.auto_record},
                   {"suppliedBy", v.supplied_by}});
  return dto::dump(out);
}

Answered<std::vector<UpcomingView>> list(const Db& db, std::int64_t from, std::int64_t until) {
  if (!window_fits(from, until)) return std::unexpected(std::string(kNotUnderstood));
  auto rows = qarn_core::repo::CalendarRepo(db).list_between(from, until);
  if (!rows) {
    log_core_error("calendar", rows.error());
    return std::unexpected(database_sentence(rows.error()));
  }
  std::vector<UpcomingView> out;
  out.reserve(rows->size());
  for (const auto& row : *rows) out.push_back(view(row));
  return out;
}

UpcomingView view(const qarn_core::repo::UpcomingMeeting& row) {
  return {.id = row.id,
          .title = shown_text(row.title),
          .starts_at = row.starts_at,
          .ends_at = row.ends_at,
          .source_app = shown_text(row.source_app),
          .attendees = attendees_of(row.attendees),
          .auto_record = row.auto_record,
          .supplied_by = row.supplied_by};
}

std::vector<std::string> attendee_names(const json& array) {
  std::vector<std::string> names;
  for (const auto& item : array) {
    if (names.size() == kMaxAttendees) break;
    if (!item.is_string()) continue;
    const std::string_view name = qarn_core::trim(item.get_ref<const std::string&>());
    if (!name.empty()) names.emplace_back(name);
  }
  return names;
}

std::vector<Command> commands() {
  return {{.name = "list_upcoming_meetings", .mode = Mode::Async, .async = list_upcoming_meetings}};
}

}  // namespace corvane::commands::calendar
