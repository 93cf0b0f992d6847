// Gathering a meeting for export. Every read goes through the handle on its
// own; the two caches keep a meeting with hundreds of turns and tasks to one
// read per person.
#include <fmt/format.h>

#include <unordered_map>
#include <utility>

#include "qarn_core/db/json_text.hpp"
#include "qarn_core/export/meeting.hpp"
#include "qarn_core/export/text_parts.hpp"
#include "qarn_core/repo/collections.hpp"
#include "qarn_core/repo/follow_up_owner.hpp"
#include "qarn_core/repo/imports.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/repo/people.hpp"
#include "qarn_core/repo/speakers.hpp"
#include "qarn_core/repo/tasks.hpp"
#include "qarn_core/repo/transcript.hpp"
#include "qarn_core/text/text.hpp"

namespace qarn_core::export_ {
namespace {

using repo::FollowUpState;
using repo::SpeakerState;

// The key of a turn that names no speaker.
constexpr std::string_view kUnknownKey = "unknown";

bool blank(std::string_view text) { return trim(text).empty(); }

// Person id to name for one gathering; a missing person is not remembered,
// so it is read again should another turn or task name it.
class PersonNames {
 public:
  explicit PersonNames(const Db& db) : people_(db) {}

  Result<std::optional<std::string>> name(const std::string& id) {
    if (auto found = names_.find(id); found != names_.end()) return found->second;
    auto person = QARN_TRY(people_.get(id));
    if (!person) return std::optional<std::string>();
    names_.emplace(id, person->name);
    return std::optional<std::string>(std::move(person->name));
  }

 private:
  repo::PeopleRepo people_;
  std::unordered_map<std::string, std::string> names_;
};

struct SpeakerOf {
  SpeakerState state = SpeakerState::Unknown;
  std::optional<std::string> person_id;
};

// Speaker key to display name, each key named once. Only a name the user or
// attribution has settled shows the person; a mere suggestion does not. A
// speaker of an imported transcript keeps the label its file gave it.
class SpeakerNames {
 public:
  SpeakerNames(PersonNames& people, std::unordered_map<std::string, SpeakerOf> speakers,
               repo::SpeakerLabels imported, std::optional<std::string> owner_name)
      : people_(people),
        speakers_(std::move(speakers)),
        imported_(std::move(imported)),
        owner_name_(std::move(owner_name)) {}

  Result<std::string> name(const std::string& key) {
    if (auto found = named_.find(key); found != named_.end()) return found->second;
    auto name = QARN_TRY(first_name(key));
    named_.emplace(key, name);
    return name;
  }

 private:
  Result<std::string> first_name(const std::string& key) {
    if (const std::string* label = repo::imported_label(imported_, key)) return *label;
    if (auto speaker = speakers_.find(key); speaker != speakers_.end() && speaker->second.person_id) {
      const SpeakerState state = speaker->second.state;
      if (state == SpeakerState::Owner || state == SpeakerState::Auto || state == SpeakerState::Confirmed) {
        auto person = QARN_TRY(people_.name(*speaker->second.person_id));
        if (person) return std::move(*person);
      }
    }
    if (key == "you") return owner_name_.value_or("you");
    if (key == "others") return std::string("Others");
    if (key == kUnknownKey) return std::string("Unknown speaker");
    return fmt::format("Speaker {}", ++unnamed_);
  }

  PersonNames& people_;
  std::unordered_map<std::string, SpeakerOf> speakers_;
  repo::SpeakerLabels imported_;
  std::optional<std::string> owner_name_;
  std::unordered_map<std::string, std::string> named_;
  int unnamed_ = 0;
};

// Unreadable or missing tags are no tags; only a failed query is an error.
Result<std::vector<std::string>> tags_of(const Db& db, std::string_view id) {
  auto stored = QARN_TRY(db.with_conn(
      [&](Conn& conn) { return conn.query_opt_text("SELECT tags FROM meetings WHERE id = ?1", {id}); }));
  if (!stored) return std::vector<std::string>();
  return parse_json_string_array(*stored).value_or(std::vector<std::string>());
}

Result<std::optional<std::string>> collection_name(const Db& db, const std::optional<std::string>& id) {
  if (!id) return std::optional<std::string>();
  auto collections = QARN_TRY(repo::CollectionRepo(db).list());
  for (auto& collection : collections)
    if (collection.id == *id) return std::optional<std::string>(std::move(collection.name));
  return std::optional<std::string>();
}

Result<std::unordered_map<std::string, SpeakerOf>> speakers_of(const Db& db, const std::string& id) {
  auto rows = QARN_TRY(repo::SpeakerRepo(db).for_meeting(id));
  std::unordered_map<std::string, SpeakerOf> out;
  for (auto& row : rows) out[row.speaker_key] = SpeakerOf{row.state, std::move(row.person_id)};
  return out;
}

Result<std::vector<ExportTask>> tasks_of(const Db& db, const std::string& id, PersonNames& people) {
  repo::TaskQuery query;
  query.states = {FollowUpState::Open, FollowUpState::Done, FollowUpState::Dropped};
  query.meeting_id = id;
  auto tasks = QARN_TRY(repo::TaskRepo(db).list(query));
  std::vector<ExportTask> out;
  out.reserve(tasks.size());
  for (auto& task : tasks) {
    auto owner = QARN_TRY(repo::follow_up_owner::shown(task.owner_person_id, task.owner_name,
                                                       [&](const std::string& id) { return people.name(id); }));
    out.push_back(ExportTask{.text = std::move(task.text),
                             .owner = std::move(owner),
                             .due = due_text(task.due),
                             .done = task.state != FollowUpState::Open});
  }
  return out;
}

}  // namespace

Result<ExportMeeting> load_meeting(const Db& db, std::string_view id) {
  const std::string meeting_id(id);
  auto found = QARN_TRY(repo::MeetingRepo(db).get(meeting_id));
  if (!found) return fail(Error::not_found(fmt::format("meeting {}", meeting_id)));
  const repo::Meeting& meeting = *found;
  auto fields = QARN_TRY(repo::MeetingRepo(db).summary_fields(meeting_id));
  auto collection = QARN_TRY(collection_name(db, meeting.collection_id));
  auto tags = QARN_TRY(tags_of(db, meeting_id));
  auto owner = QARN_TRY(repo::PeopleRepo(db).owner());
  auto speakers = QARN_TRY(speakers_of(db, meeting_id));
  auto imported = QARN_TRY(repo::ImportRepo(db).speaker_labels(meeting_id));
  auto turns = QARN_TRY(repo::TranscriptRepo(db).turns(meeting_id));

  PersonNames people(db);
  std::optional<std::string> owner_name;
  if (owner) owner_name = owner->name;
  SpeakerNames speaker_names(people, std::move(speakers), std::move(imported), std::move(owner_name));
  std::vector<ExportTurn> exported;
  exported.reserve(turns.size());
  for (auto& turn : turns) {
    auto speaker = QARN_TRY(speaker_names.name(turn.speaker_key.value_or(std::string(kUnknownKey))));
    exported.push_back(ExportTurn{std::move(speaker), std::move(turn.text), turn.start_ms, turn.end_ms});
  }
  auto tasks = QARN_TRY(tasks_of(db, meeting_id, people));

  ExportMeeting out;
  out.title = meeting.title && !blank(*meeting.title) ? *meeting.title : std::string(kUntitledMeeting);
  out.when = local(meeting.started_at, "%Y-%m-%d %H:%M");
  out.date = local(meeting.started_at, "%Y-%m-%d");
  out.duration_ms = meeting.duration_ms;
  out.collection = std::move(collection);
  out.tags = std::move(tags);
  if (fields) {
    if (fields->summary_md && !blank(*fields->summary_md)) out.summary = std::move(fields->summary_md);
    out.format_label = std::move(fields->format_label);
  }
  out.not_transcribed =
      exported.empty() && (meeting.status == repo::Status::recording || meeting.status == repo::Status::processing);
  out.turns = std::move(exported);
  out.tasks = std::move(tasks);
  return out;
}

}  // namespace qarn_core::export_
