// The question list: each open naming question with its meeting, the
// speaker's label and talk, the guessed person and clips to listen to.
#include <unordered_map>

#include "qarn_core/naming/views.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/repo/questions.hpp"
#include "qarn_core/repo/speakers.hpp"

namespace qarn_core::naming::views {
namespace {

// A deleted person is no guess.
Result<std::optional<PersonRef>> guess_of(const repo::PeopleRepo& people, const repo::Question& question) {
  if (!question.guess_person_id) return std::optional<PersonRef>();
  auto person = QARN_TRY(people.get(*question.guess_person_id));
  if (!person) return std::optional<PersonRef>();
  return std::optional<PersonRef>(PersonRef::of(*person));
}

// A key the numbering has not seen (the words changed between the reads)
// comes after every numbered one.
std::uint32_t ordinal_of(const SpeakerOrdinals& ordinals, const std::string& key) {
  const auto found = ordinals.find(key);
  return found != ordinals.end() ? found->second : static_cast<std::uint32_t>(ordinals.size() + 1);
}

}  // namespace

Result<std::vector<QuestionView>> list_questions(const Db& db) {
  const repo::MeetingRepo meetings(db);
  const repo::SpeakerRepo speakers(db);
  const repo::PeopleRepo people(db);
  const auto questions = QARN_TRY(repo::QuestionRepo(db).list_open_spoken());

  // Numbered once per meeting, however many of its speakers are asked about.
  std::unordered_map<std::string, SpeakerOrdinals> ordinals_by_meeting;
  std::vector<QuestionView> views;
  for (const auto& question : questions) {
    const auto meeting = QARN_TRY(meetings.get(question.meeting_id));
    if (!meeting) continue;
    const auto speaker = QARN_TRY(speakers.get(question.meeting_id, question.speaker_key));
    if (!speaker) continue;

    auto known = ordinals_by_meeting.find(question.meeting_id);
    if (known == ordinals_by_meeting.end()) {
      auto ordinals = QARN_TRY(speaker_ordinals_for(db, question.meeting_id));
      known = ordinals_by_meeting.emplace(question.meeting_id, std::move(ordinals)).first;
    }
    const std::uint32_t ordinal = ordinal_of(known->second, question.speaker_key);
    auto guess = QARN_TRY(guess_of(people, question));
    auto clips = QARN_TRY(pipeline::speakers::clips_for(db, question.meeting_id, question.speaker_key));

    views.push_back(QuestionView{.id = question.id,
                                 .meeting_id = question.meeting_id,
                                 .meeting_title = meeting->title,
                                 .meeting_started_at = meeting->started_at,
                                 .speaker_key = question.speaker_key,
                                 .ordinal = ordinal,
                                 .speaker_label = speaker_label(ordinal),
                                 .speech_ms = speaker->speech_ms,
                                 .guess = std::move(guess),
                                 .clips = std::move(clips)});
  }
  return views;
}

}  // namespace qarn_core::naming::views
