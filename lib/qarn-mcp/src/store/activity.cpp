// recent_activity: the changes of five kinds of thing in a time window,
// oldest first, paged so that a page never splits one millisecond's
// changes from the next page's start without saying so.
#include "qarn_mcp/store/activity.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "qarn_core/text/text.hpp"
#include "qarn_core/text/unicode.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_mcp/time.hpp"

namespace qarn_mcp::store {
namespace {

// Meetings, follow-ups and hand-off jobs made since the caller's moment are
// reported once, as created then; older ones at their last update.
constexpr std::string_view kMeetingEvents =
    "SELECT id, title, status, has_summary, t, created FROM (SELECT id, title, status, summary_md IS NOT NULL AS "
    "has_summary, CASE WHEN created_at >= ?1 THEN created_at ELSE updated_at END AS t, COALESCE(created_at >= ?1, 0) "
    "AS created FROM meetings) WHERE t >= ?2 AND t <= ?3 ORDER BY t, id LIMIT ?4";
constexpr std::string_view kFollowUpEvents =
    "SELECT id, text, state, owner_person_id, due_at, meeting_id, title, created_by, t, created FROM (SELECT f.id, "
    "f.text, f.state, f.owner_person_id, f.due_at, f.meeting_id, m.title, f.created_by, CASE WHEN f.created_at >= ?1 "
    "THEN f.created_at ELSE f.updated_at END AS t, COALESCE(f.created_at >= ?1, 0) AS created FROM follow_ups f LEFT "
    "JOIN meetings m ON m.id = f.meeting_id) WHERE t >= ?2 AND t <= ?3 ORDER BY t, id LIMIT ?4";
constexpr std::string_view kActionEvents =
    "SELECT a.id, a.kind, a.description, a.ref, a.created_by, a.meeting_id, m.title, a.created_at FROM agent_actions "
    "a LEFT JOIN meetings m ON m.id = a.meeting_id WHERE a.created_at >= ?2 AND a.created_at <= ?3 ORDER BY "
    "a.created_at, a.id LIMIT ?4";
constexpr std::string_view kFactEvents =
    "SELECT pf.id, pf.text, pf.state, pf.person_id, p.name, pf.created_by, pf.meeting_id, m.title, pf.created_at FROM "
    "person_facts pf LEFT JOIN people p ON p.id = pf.person_id LEFT JOIN meetings m ON m.id = pf.meeting_id WHERE "
    "pf.created_at >= ?2 AND pf.created_at <= ?3 ORDER BY pf.created_at, pf.id LIMIT ?4";
constexpr std::string_view kHandoffEvents =
    "SELECT id, kind, state, agent_name, completed_by, meeting_id, title, t, created FROM (SELECT j.id, j.kind, "
    "j.state, j.agent_name, j.completed_by, j.meeting_id, m.title, CASE WHEN j.created_at >= ?1 THEN j.created_at "
    "ELSE j.updated_at END AS t, COALESCE(j.created_at >= ?1, 0) AS created FROM handoff_jobs j LEFT JOIN meetings m "
    "ON m.id = j.meeting_id) WHERE t >= ?2 AND t <= ?3 ORDER BY t, id LIMIT ?4";

ActivityEvent meeting_event(const qarn_core::Row& r) {
  auto event = ActivityEvent::make(ActivityKind::Meeting, r.int64(5) != 0, r.int64(4), r.text(0));
  event.meeting_id = event.id;
  event.meeting_title = qarn_core::shown_title(r.opt_text(1));
  event.status = r.opt_text(2);
  event.has_summary = r.int64(3) != 0;
  return event;
}

ActivityEvent follow_up_event(const qarn_core::Row& r) {
  auto event = ActivityEvent::make(ActivityKind::FollowUp, r.int64(9) != 0, r.int64(8), r.text(0));
  event.text = r.opt_text(1);
  event.state = r.opt_text(2);
  event.owner_id = r.opt_text(3);
  event.due = time::iso_or_none(r.opt_int64(4));
  event.meeting_id = r.opt_text(5);
  event.meeting_title = qarn_core::shown_title(r.opt_text(6));
  // Whoever filed it did not make a later change.
  if (event.change == "created") event.by = r.opt_text(7);
  return event;
}

ActivityEvent action_event(const qarn_core::Row& r) {
  auto event = ActivityEvent::make(ActivityKind::Action, true, r.int64(7), r.text(0));
  event.action_kind = r.opt_text(1);
  event.text = r.opt_text(2);
  event.ref = r.opt_text(3);
  event.by = r.opt_text(4);
  event.meeting_id = r.opt_text(5);
  event.meeting_title = qarn_core::shown_title(r.opt_text(6));
  return event;
}

ActivityEvent fact_event(const qarn_core::Row& r) {
  auto event = ActivityEvent::make(ActivityKind::Fact, true, r.int64(8), r.text(0));
  event.text = r.opt_text(1);
  event.state = r.opt_text(2);
  event.person_id = r.opt_text(3);
  event.person = r.opt_text(4);
  event.by = r.opt_text(5);
  event.meeting_id = r.opt_text(6);
  event.meeting_title = qarn_core::shown_title(r.opt_text(7));
  return event;
}

ActivityEvent handoff_event(const qarn_core::Row& r) {
  auto event = ActivityEvent::make(ActivityKind::Handoff, r.int64(8) != 0, r.int64(7), r.text(0));
  event.job_kind = r.opt_text(1);
  event.state = r.opt_text(2);
  event.agent = r.opt_text(3);
  event.completed_by = r.opt_text(4);
  event.meeting_id = r.opt_text(5);
  event.meeting_title = qarn_core::shown_title(r.opt_text(6));
  return event;
}

struct KindQuery {
  std::string_view sql;
  ActivityEvent (*read)(const qarn_core::Row&);
};

KindQuery query_of(ActivityKind kind) {
  switch (kind) {
    case ActivityKind::Meeting: return {kMeetingEvents, meeting_event};
    case ActivityKind::FollowUp: return {kFollowUpEvents, follow_up_event};
    case ActivityKind::Action: return {kActionEvents, action_event};
    case ActivityKind::Fact: return {kFactEvents, fact_event};
    case ActivityKind::Handoff: return {kHandoffEvents, handoff_event};
  }
  return {kMeetingEvents, meeting_event};
}

template <class T>
void put(nlohmann::json& out, std::string_view name, const std::optional<T>& value) {
  if (value) out[std::string(name)] = *value;
}

}  // namespace

std::string_view activity_kind_text(ActivityKind kind) {
  switch (kind) {
    case ActivityKind::Meeting: return "meeting";
    case ActivityKind::FollowUp: return "follow_up";
    case ActivityKind::Action: return "action";
    case ActivityKind::Fact: return "fact";
    case ActivityKind::Handoff: return "handoff";
  }
  return "meeting";
}

std::optional<ActivityKind> parse_activity_kind(std::string_view text) {
  const std::string_view trimmed = qarn_core::trim(text);
  for (ActivityKind kind : kActivityKinds)
    if (activity_kind_text(kind) == trimmed) return kind;
  return std::nullopt;
}

ActivityEvent ActivityEvent::make(ActivityKind kind, bool created, std::int64_t at_ms, std::string id) {
  ActivityEvent event;
  event.at = time::iso(at_ms);
  event.kind = std::string(activity_kind_text(kind));
  event.change = created ? "created" : "updated";
  event.id = std::move(id);
  event.at_ms = at_ms;
  event.kind_order = kind;
  return event;
}

nlohmann::json serialize(const ActivityEvent& record) {
  nlohmann::json out = {{"at", record.at}, {"kind", record.kind}, {"change", record.change}, {"id", record.id}};
  put(out, "meeting_id", record.meeting_id);
  put(out, "meeting_title", record.meeting_title);
  put(out, "status", record.status);
  put(out, "has_summary", record.has_summary);
  put(out, "state", record.state);
  put(out, "text", record.text);
  put(out, "owner", record.owner);
  put(out, "due", record.due);
  put(out, "action_kind", record.action_kind);
  put(out, "ref", record.ref);
  put(out, "person_id", record.person_id);
  put(out, "person", record.person);
  put(out, "job_kind", record.job_kind);
  put(out, "agent", record.agent);
  put(out, "completed_by", record.completed_by);
  put(out, "by", record.by);
  return out;
}

nlohmann::json serialize(const Activity& record) {
  auto events = nlohmann::json::array();
  for (const auto& event : record.events) events.push_back(serialize(event));
  return {{"now", record.now},
          {"events", std::move(events)},
          {"truncated", record.truncated},
          {"next_since", record.next_since}};
}

Result<std::vector<ActivityEvent>> CoreStore::events(std::span<const ActivityKind> kinds,
                                                     const ActivityWindow& window) const {
  std::vector<ActivityEvent> events;
  for (ActivityKind kind : kinds) {
    const KindQuery query = query_of(kind);
    const std::size_t first = events.size();
    QARN_CHECK(db_->with_conn([&](qarn_core::Conn& conn) {
      return conn.each(query.sql, {window.created_since, window.from, window.to, window.take},
                       [&](const qarn_core::Row& r) { events.push_back(query.read(r)); });
    }));
    if (kind != ActivityKind::FollowUp) continue;
    const auto batch = std::span(events).subspan(first);
    if (std::ranges::none_of(batch, [](const ActivityEvent& e) { return e.owner_id.has_value(); })) continue;
    // An owner who was deleted since stays unnamed.
    const PeopleMap people = QARN_TRY(this->people());
    for (ActivityEvent& event : batch) {
      if (!event.owner_id) continue;
      if (auto person = people.find(*event.owner_id); person != people.end()) event.owner = person->second.name;
    }
  }
  std::ranges::stable_sort(events, [](const ActivityEvent& a, const ActivityEvent& b) {
    if (a.at_ms != b.at_ms) return a.at_ms < b.at_ms;
    if (a.kind_order != b.kind_order) return a.kind_order < b.kind_order;
    return a.id < b.id;
  });
  return events;
}

Result<Activity> CoreStore::recent_activity(const ActivityQuery& query) const {
  const std::int64_t now = clock_->now_ms();
  std::vector<ActivityKind> kinds;
  for (ActivityKind kind : kActivityKinds)
    if (query.kinds.empty() || std::ranges::find(query.kinds, kind) != query.kinds.end()) kinds.push_back(kind);

  const auto limit = static_cast<std::size_t>(query.limit);
  auto events =
      QARN_TRY(this->events(kinds, {query.since, query.since, now, static_cast<std::int64_t>(limit) + 1}));
  Activity activity{.now = time::iso(now)};
  std::int64_t next_since = now;
  if (events.size() > limit) {
    events.resize(limit);
    const std::int64_t first = events.front().at_ms;
    const std::int64_t last = events.back().at_ms;
    if (first != last) {
      activity.truncated = true;
      next_since = last;
    } else {
      // One millisecond fills the page: it comes whole, however many changes
      // it holds, and the next page starts after it.
      events = QARN_TRY(this->events(kinds, {query.since, last, last, -1}));
      if (last < now) {
        auto later = QARN_TRY(this->events(kinds, {query.since, last + 1, now, 1}));
        if (!later.empty()) {
          activity.truncated = true;
          next_since = last + 1;
        }
      }
    }
  }
  activity.events = std::move(events);
  activity.next_since = time::iso(next_since);
  return activity;
}

}  // namespace qarn_mcp::store
