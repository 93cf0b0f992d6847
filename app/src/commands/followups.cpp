// `list_follow_ups` and `set_follow_up_state`. The list without a meeting
// is three separate reads (the open ones, the ids of the recently closed
// ones, each of those), not one snapshot; a change in between can show a
// follow-up twice or not at all until the next list.
#include "corvane/commands/followups.hpp"

#include <nlohmann/json.hpp>
#include <unordered_set>

#include "library_call.hpp"
#include "qarn_core/repo/tasks.hpp"
#include "view_caches.hpp"
#include "views/dto_json.hpp"

namespace corvane::commands::followups {
namespace {

using nlohmann::ordered_json;
using qarn_core::Db;
using qarn_core::repo::FollowUp;
using qarn_core::repo::FollowUpRepo;
using qarn_core::repo::FollowUpState;
using qarn_core::repo::FollowUpStateValues;

// The closed follow-ups most recently updated since ?1, newest first.
constexpr std::string_view kRecentlyClosedIds =
    "SELECT id FROM follow_ups WHERE state IN ('done', 'dropped') AND COALESCE(updated_at, created_at, 0) >= ?1 "
    "ORDER BY COALESCE(updated_at, created_at, 0) DESC, id LIMIT ?2";
// The follow-up record has no all-day flag; it is read beside it.
constexpr std::string_view kAllDayIds = "SELECT id FROM follow_ups WHERE due_all_day <> 0";

using Ids = std::vector<std::string>;

qarn_core::Result<Ids> ids_of(const Db& db, std::string_view sql, qarn_core::Params params) {
  return db.with_conn(
      [&](qarn_core::Conn& conn) { return conn.query_all(sql, params, [](const qarn_core::Row& row) { return row.text(0); }); });
}

// The recently closed ones are read one by one after their ids; one that
// went in between is skipped.
qarn_core::Result<std::vector<FollowUp>> open_and_recently_closed(const Db& db, std::int64_t now_ms) {
  const FollowUpRepo repo(db);
  auto listed = QARN_TRY(repo.list_open());
  auto closed = QARN_TRY(ids_of(db, kRecentlyClosedIds, {now_ms - kRecentlyClosedMs, kRecentlyClosedLimit}));
  for (const auto& id : closed) {
    auto follow_up = QARN_TRY(repo.get(id));
    if (follow_up) listed.push_back(std::move(*follow_up));
  }
  return listed;
}

qarn_core::Result<std::vector<FollowUpView>> views_in(const Db& db, const std::vector<FollowUp>& follow_ups) {
  auto all_day_ids = QARN_TRY(ids_of(db, kAllDayIds, {}));
  const std::unordered_set<std::string> all_day(all_day_ids.begin(), all_day_ids.end());
  ViewCaches caches(db);
  std::vector<FollowUpView> out;
  out.reserve(follow_ups.size());
  for (const auto& item : follow_ups) {
    auto meeting = QARN_TRY(caches.meeting(item.meeting_id));
    auto owner_name = QARN_TRY(caches.owner_name(item.owner_person_id, item.owner_name));
    FollowUpView view;
    view.id = item.id;
    view.meeting_id = item.meeting_id;
    view.meeting_title = std::move(meeting.title);
    view.meeting_started_at = meeting.started_at;
    view.text = item.text;
    view.owner_name = std::move(owner_name);
    view.due_at = item.due_at;
    view.due_all_day = all_day.contains(item.id);
    view.source_ms = item.source_ms;
    view.state = std::string(item.state.text());
    view.external_ref = item.external_ref;
    view.created_by = item.created_by;
    out.push_back(std::move(view));
  }
  return out;
}

ordered_json json_of(const FollowUpView& v) {
  return {{"id", v.id},
          {"meetingId", dto::or_null(v.meeting_id)},
          {"meetingTitle", dto::or_null(v.meeting_title)},
          {"meetingStartedAt", dto::or_null(v.meeting_started_at)},
          {"text", v.text},
          {"ownerName", dto::or_null(v.owner_name)},
          {"dueAt", dto::or_null(v.due_at)},
          {"dueAllDay", v.due_all_day},
          {"sourceMs", dto::or_null(v.source_ms)},
          {"state", v.state},
          {"externalRef", dto::or_null(v.external_ref)},
          {"createdBy", dto::or_null(v.created_by)}};
}

qarn_core::Awaitable<Reply> list_follow_ups(Call call) {
  auto library = library_of(call);
  if (!library) co_return std::unexpected(std::move(library.error()));
  auto meeting_id = call.optional_string_arg("meetingId");
  if (!meeting_id) co_return std::unexpected(std::move(meeting_id.error()));
  auto work = [meeting_id = std::move(*meeting_id), clock = clock_of(call)](const Db& db, const auto&) -> Reply {
    auto listed = list(db, meeting_id, clock->now_ms());
    if (!listed) return std::unexpected(std::move(listed.error()));
    return to_json(*listed);
  };
  co_return co_await reply_on(std::move(*library), std::move(work));
}

}  // namespace

std::string to_json(const FollowUpView& view) { return dto::dump(json_of(view)); }

std::string to_json(const std::vector<FollowUpView>& views) {
  auto out = ordered_json::array();
  for (const auto& view : views) out.push_back(json_of(view));
  return dto::dump(out);
}

Answered<std::vector<FollowUpView>> list(const Db& db, const std::optional<std::string>& meeting_id,
                                         std::int64_t now_ms) {
  qarn_core::Result<std::vector<FollowUp>> listed;
  if (meeting_id) {
    auto id = ulid_arg(*meeting_id);
    if (!id) return std::unexpected(std::string(kNotUnderstood));
    listed = FollowUpRepo(db).for_meeting(*id);
  } else {
    listed = open_and_recently_closed(db, now_ms);
  }
  if (!listed) return std::unexpected(followup_error(listed.error()));
  return views(db, *listed);
}

Answered<std::vector<FollowUpView>> views(const Db& db, const std::vector<FollowUp>& follow_ups) {
  auto built = views_in(db, follow_ups);
  if (!built) return std::unexpected(followup_error(built.error()));
  return std::move(*built);
}

Answered<FollowUpView> set_state(const Db& db, std::string_view id, std::string_view state, std::int64_t now_ms) {
  auto follow_up_id = ulid_arg(id);
  auto wanted = FollowUpStateValues::kTable.find(state);
  if (!follow_up_id || !wanted) return std::unexpected(std::string(kNotUnderstood));
  auto changed = qarn_core::repo::TaskRepo(db).set_state(*follow_up_id, FollowUpState(*wanted), now_ms);
  if (!changed) return std::unexpected(followup_error(changed.error()));
  auto reread = FollowUpRepo(db).get(*follow_up_id);
  if (!reread) return std::unexpected(followup_error(reread.error()));
  if (!*reread) return std::unexpected(std::string(kFollowUpGone));
  auto built = views(db, {std::move(**reread)});
  if (!built) return std::unexpected(std::move(built.error()));
  return std::move(built->front());
}

std::string followup_error(const qarn_core::Error& error) {
  log_core_error("follow-ups", error);
  return error.is(qarn_core::Error::Kind::NotFound) ? std::string(kFollowUpGone) : database_sentence(error);
}

std::vector<Command> commands() {
  return {
      {.name = "list_follow_ups", .mode = Mode::Async, .async = list_follow_ups},
      {.name = "set_follow_up_state", .mode = Mode::Async, .async = state_change<&set_state>},
  };
}

}  // namespace corvane::commands::followups
