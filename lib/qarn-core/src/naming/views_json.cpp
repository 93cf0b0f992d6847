// The people and question views as the front end reads them: compact JSON
// with camel-case keys in the records' order.
#include "pipeline/speakers/clips_json.hpp"
#include "qarn_core/naming/views.hpp"
#include "settings/json_value.hpp"

namespace qarn_core::naming::views {
namespace {

using json_value::Json;
using json_value::or_null;

Json person_ref_value(const PersonRef& person) {
  Json out = Json::object();
  out["id"] = person.id;
  out["name"] = person.name;
  out["colorIdx"] = person.color_idx;
  out["isOwner"] = person.is_owner;
  return out;
}

Json meeting_value(const PersonMeeting& meeting) {
  Json out = Json::object();
  out["id"] = meeting.id;
  out["title"] = or_null(meeting.title);
  out["startedAt"] = meeting.started_at;
  out["talkMs"] = meeting.talk_ms;
  return out;
}

Json summary_value(const PersonSummary& person) {
  Json out = Json::object();
  out["id"] = person.id;
  out["name"] = person.name;
  out["role"] = or_null(person.role);
  out["org"] = or_null(person.org);
  out["colorIdx"] = person.color_idx;
  out["isOwner"] = person.is_owner;
  out["keepVoice"] = person.keep_voice;
  out["lastHeardAt"] = or_null(person.last_heard_at);
  out["meetingCount"] = person.meeting_count;
  out["talkMs"] = person.talk_ms;
  return out;
}

Json question_value(const QuestionView& question) {
  Json out = Json::object();
  out["id"] = question.id;
  out["meetingId"] = question.meeting_id;
  out["meetingTitle"] = or_null(question.meeting_title);
  out["meetingStartedAt"] = question.meeting_started_at;
  out["speakerKey"] = question.speaker_key;
  out["ordinal"] = question.ordinal;
  out["speakerLabel"] = question.speaker_label;
  out["speechMs"] = or_null(question.speech_ms);
  out["guess"] = question.guess ? person_ref_value(*question.guess) : Json(nullptr);
  out["clips"] = Json::array();
  for (const auto& clip : question.clips) out["clips"].push_back(pipeline::speakers::clip_value(clip));
  return out;
}

}  // namespace

Result<std::string> to_json(const std::vector<PersonSummary>& people) {
  Json out = Json::array();
  for (const auto& person : people) out.push_back(summary_value(person));
  return json_value::dump(out, -1);
}

Result<std::string> to_json(const PersonDetail& person) {
  Json out = summary_value(person.summary);
  out["consentNote"] = or_null(person.consent_note);
  out["sampleCount"] = person.sample_count;
  out["meetings"] = Json::array();
  for (const auto& meeting : person.meetings) out["meetings"].push_back(meeting_value(meeting));
  return json_value::dump(out, -1);
}

Result<std::string> to_json(const std::vector<QuestionView>& questions) {
  Json out = Json::array();
  for (const auto& question : questions) out.push_back(question_value(question));
  return json_value::dump(out, -1);
}

}  // namespace qarn_core::naming::views
