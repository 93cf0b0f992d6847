#include "qarn_mcp/store/views.hpp"

#include "store/json_members.hpp"

namespace qarn_mcp::store {

using nlohmann::json;

json serialize(const CollectionRef& r) { return {{"id", r.id}, {"name", r.name}, {"top_level", r.top_level}}; }

json serialize(const SearchItem& r) {
  json out = {
      {"meeting_id", r.meeting_id},       {"title", or_null(r.title)},
      {"start_ms", or_null(r.start_ms)},  {"snippet", r.snippet},
      {"started_at", or_null(r.started_at)}, {"match_in", r.match_in},
  };
  put_if_present(out, "speaker", r.speaker);
  put_if_present(out, "speaker_state", r.speaker_state);
  put_if_present(out, "person_match", r.person_match);
  put_if_present(out, "meeting_turn_hits", r.meeting_turn_hits);
  return out;
}

json serialize(const SpeakerView& r) {
  json out = {{"key", r.key}, {"name", r.name}, {"label", r.label}};
  put_if_present(out, "state", r.state);
  put_if_present(out, "person_id", r.person_id);
  out["is_owner"] = r.is_owner;
  out["talk_ms"] = r.talk_ms;
  return out;
}

json serialize(const TurnView& r) {
  return {{"speaker", r.speaker},
          {"speaker_key", r.speaker_key},
          {"start_ms", r.start_ms},
          {"end_ms", r.end_ms},
          {"text", r.text}};
}

json serialize(const WordView& r) {
  return {{"speaker_key", or_null(r.speaker_key)},
          {"start_ms", r.start_ms},
          {"end_ms", r.end_ms},
          {"text", r.text},
          {"conf", or_null(r.conf)}};
}

json serialize(const SummaryView& r) {
  return {{"format_label", or_null(r.format_label)},
          {"summary_markdown", r.summary_markdown},
          {"topics", r.topics},
          {"written_by", or_null(r.written_by)}};
}

json serialize(const AudioFile& r) { return {{"kind", r.kind}, {"path", r.path}}; }

json serialize(const FollowUpView& r) {
  return {
      {"id", r.id},
      {"text", r.text},
      {"owner_person_id", or_null(r.owner_person_id)},
      {"owner", or_null(r.owner)},
      {"due", or_null(r.due)},
      {"due_all_day", r.due_all_day},
      {"due_local", or_null(r.due_local)},
      {"source_ms", or_null(r.source_ms)},
      {"state", r.state},
      {"external_ref", or_null(r.external_ref)},
      {"created_by", or_null(r.created_by)},
  };
}

json serialize(const MeetingView& r) {
  json out = {
      {"id", r.id},
      {"title", or_null(r.title)},
      {"started_at", r.started_at},
      {"ended_at", or_null(r.ended_at)},
      {"duration_ms", or_null(r.duration_ms)},
      {"source", r.source},
      {"status", r.status},
  };
  put_if_present(out, "error", r.error);
  out["collection"] = r.collection ? serialize(*r.collection) : json(nullptr);
  out["agent"] = or_null(r.agent);
  out["engine"] = or_null(r.engine);
  out["upgraded"] = r.upgraded;
  out["speakers"] = array_of(r.speakers);
  out["turns"] = array_of(r.turns);
  out["turn_count"] = r.turn_count;
  if (r.words) out["words"] = array_of(*r.words);
  out["follow_ups"] = array_of(r.follow_ups);
  out["summary"] = r.summary ? serialize(*r.summary) : json(nullptr);
  out["audio"] = array_of(r.audio);
  return out;
}

json serialize(const IdentityChangeView& r) {
  return {{"id", r.id},
          {"from_label", or_null(r.from_label)},
          {"to_person_id", or_null(r.to_person_id)},
          {"to_person_name", or_null(r.to_person_name)},
          {"meeting_ids", r.meeting_ids},
          {"created_at", or_null(r.created_at)}};
}

json serialize(const MeetingItem& r) {
  json out = {
      {"id", r.id},
      {"title", or_null(r.title)},
      {"started_at", r.started_at},
      {"duration_ms", or_null(r.duration_ms)},
      {"source", r.source},
      {"collection", or_null(r.collection)},
      {"status", r.status},
      {"speakers", r.speakers},
      {"has_summary", r.has_summary},
      {"format_label", or_null(r.format_label)},
      {"topics", r.topics},
      {"open_follow_ups", r.open_follow_ups},
  };
  put_if_present(out, "person_match", r.person_match);
  return out;
}

json serialize(const EvidenceResult& r) {
  json out = {{"id", r.id}};
  put_if_present(out, "question_id", r.question_id);
  put_if_present(out, "guess_person_id", r.guess_person_id);
  return out;
}

json serialize(const SummaryResult& r) {
  return {{"meeting_id", r.meeting_id},
          {"title", r.title},
          {"collection", r.collection ? serialize(*r.collection) : json(nullptr)},
          {"created_collection", r.created_collection}};
}

json serialize(const MeetingUpdateResult& r) {
  return {{"meeting_id", r.meeting_id},
          {"title", or_null(r.title)},
          {"format_label", or_null(r.format_label)},
          {"topics", r.topics},
          {"collection", r.collection ? serialize(*r.collection) : json(nullptr)},
          {"created_collection", r.created_collection}};
}

json serialize(const CollectionItem& r) {
  return {{"id", r.id},
          {"name", r.name},
          {"parent_id", or_null(r.parent_id)},
          {"parent", or_null(r.parent)},
          {"top_level", r.top_level},
          {"agent", or_null(r.agent)},
          {"meetings", r.meetings},
          {"meetings_total", r.meetings_total}};
}

json serialize(const PersonItem& r) {
  return {{"id", r.id},
          {"name", r.name},
          {"role", or_null(r.role)},
          {"org", or_null(r.org)},
          {"is_owner", r.is_owner},
          {"meeting_count", r.meeting_count},
          {"talk_ms", r.talk_ms},
          {"last_heard_at", or_null(r.last_heard_at)}};
}

json serialize(const PersonMeetingView& r) {
  return {{"id", r.id},
          {"title", or_null(r.title)},
          {"started_at", r.started_at},
          {"talk_ms", r.talk_ms},
          {"person_match", r.person_match}};
}

json serialize(const FactView& r) {
  return {{"id", r.id},
          {"text", r.text},
          {"meeting_id", or_null(r.meeting_id)},
          {"source_ms", or_null(r.source_ms)},
          {"state", r.state},
          {"created_by", or_null(r.created_by)},
          {"meeting_title", or_null(r.meeting_title)},
          {"meeting_started_at", or_null(r.meeting_started_at)},
          {"created_at", or_null(r.created_at)}};
}

json serialize(const PersonView& r) {
  return {{"person", serialize(r.person)},
          {"meetings", array_of(r.meetings)},
          {"talk_ms", r.talk_ms},
          {"facts", array_of(r.facts)},
          {"commitments", array_of(r.commitments)}};
}

json serialize(const UpcomingItem& r) {
  return {{"id", r.id},
          {"title", or_null(r.title)},
          {"starts_at", r.starts_at},
          {"ends_at", or_null(r.ends_at)},
          {"source_app", or_null(r.source_app)},
          {"attendees", r.attendees},
          {"auto_record", r.auto_record}};
}

json serialize(std::span<const PersonItem> records) { return array_of(records); }

json serialize(std::span<const UpcomingItem> records) { return array_of(records); }

}  // namespace qarn_mcp::store
