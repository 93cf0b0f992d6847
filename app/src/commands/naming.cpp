// The naming commands (see corvane/commands/naming.hpp): the arguments read
// and checked, the voice vault opened, the service called on the blocking
// pool, and the changed meetings announced from the command's task.
#include "corvane/commands/naming.hpp"

#include <fmt/format.h>

#include <variant>

#include "corvane/commands/identity_changed.hpp"
#include "corvane/shell/events.hpp"
#include "library_call.hpp"
#include "qarn_core/naming/rename.hpp"
#include "qarn_core/naming/views.hpp"
#include "qarn_core/repo/imports.hpp"

namespace corvane::commands::naming {
namespace {

namespace fs = std::filesystem;
using qarn_core::Db;
using qarn_core::naming::Answer;
using qarn_core::naming::AnswerOutcome;

constexpr std::string_view kAnswerKey = "answer";

// The `answer` argument as the bridge reads a record.
struct AnswerArg {
  Answer answer;

  static qarn_support::Result<AnswerArg, std::string> read(std::string_view json_text) {
    auto answer = qarn_core::naming::answer_from_json(json_text);
    if (!answer) return std::unexpected(answer.error().message());
    return AnswerArg{std::move(*answer)};
  }
};

// The bare forms ("skip") come as a JSON string, which the bridge's record
// reader refuses; the others as an object, read as a record so that a key
// given twice, even inside `newPerson`, is refused rather than the last one
// kept.
qarn_support::Result<Answer, std::string> answer_arg(const Call& call) {
  if (auto bare = call.optional_string_arg(kAnswerKey); bare && *bare) {
    auto read = AnswerArg::read(json_string(**bare));
    if (!read)
      return std::unexpected(
          fmt::format("invalid args `{}` for command `{}`: {}", kAnswerKey, call.command(), read.error()));
    return std::move(read->answer);
  }
  auto record = call.record_arg<AnswerArg>(kAnswerKey);
  if (!record) return std::unexpected(std::move(record.error()));
  return std::move(record->answer);
}

// The user's answer with the `force` flag (missing or null: false).
struct GivenAnswer {
  Answer answer;
  bool force = false;
};

qarn_support::Result<GivenAnswer, std::string> given_answer(const Call& call) {
  auto answer = answer_arg(call);
  if (!answer) return std::unexpected(std::move(answer.error()));
  auto force = call.optional_bool_arg("force");
  if (!force) return std::unexpected(std::move(force.error()));
  return GivenAnswer{std::move(*answer), force->value_or(false)};
}

// A command about one speaker of one meeting: the meeting id trimmed and
// upper-cased here, the two checked by the work.
struct SpeakerRequest {
  Library library;
  std::string meeting_id;
  std::string key;
};

qarn_support::Result<SpeakerRequest, std::string> speaker_request(const Call& call) {
  auto library = library_of(call);
  if (!library) return std::unexpected(std::move(library.error()));
  auto meeting = call.string_arg("meetingId");
  if (!meeting) return std::unexpected(std::move(meeting.error()));
  auto key = call.string_arg("speakerKey");
  if (!key) return std::unexpected(std::move(key.error()));
  return SpeakerRequest{std::move(*library), trimmed_id(*meeting), std::move(*key)};
}

// One speaker of one meeting, both in their accepted form.
struct CheckedSpeaker {
  std::string meeting_id;
  std::string key;
};

// The meeting id, then the speaker key, each in its accepted form.
Answered<CheckedSpeaker> checked_speaker(std::string_view meeting_id, std::string_view speaker_key) {
  auto id = ulid_arg(meeting_id);
  if (!id) return std::unexpected(std::string(kNotUnderstood));
  auto key = speaker_key_arg(speaker_key);
  if (!key) return std::unexpected(std::string(kNotUnderstood));
  return CheckedSpeaker{std::move(*id), std::move(*key)};
}

// After a naming: every meeting that took the name is announced, in the
// outcome's order, and only then is the naming handed on.
Reply told(App& app, Answered<AnswerOutcome> outcome) {
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  auto json = json_reply(qarn_core::naming::to_json(*outcome));
  if (!json) return json;
  if (const auto* named = std::get_if<AnswerOutcome::Named>(&outcome->kind))
    for (const auto& meeting_id : named->meeting_ids) events::emit_updated(app, meeting_id);
  agents::identity_changed(app, *outcome);
  return json;
}

qarn_core::Awaitable<Reply> list_questions(Call call) {
  auto library = library_of(call);
  if (!library) co_return std::unexpected(std::move(library.error()));
  auto work = [](const Db& db, const fs::path&) -> Reply {
    auto questions = qarn_core::naming::views::list_questions(db);
    if (!questions) return std::unexpected(naming_error(questions.error()));
    return json_reply(qarn_core::naming::views::to_json(*questions));
  };
  co_return co_await reply_on(std::move(*library), std::move(work));
}

qarn_core::Awaitable<Reply> answer_question(Call call) {
  auto library = library_of(call);
  if (!library) co_return std::unexpected(std::move(library.error()));
  auto id = call.string_arg("id");
  if (!id) co_return std::unexpected(std::move(id.error()));
  auto given = given_answer(call);
  if (!given) co_return std::unexpected(std::move(given.error()));
  auto work = [library = std::move(*library), id = std::move(*id), given = std::move(*given)]() {
    return reply(*library.db, library.data_dir, id, given.answer, given.force);
  };
  auto outcome = co_await blocking(std::move(work));
  co_return told(call.app(), std::move(outcome));
}

qarn_core::Awaitable<Reply> rename_speaker(Call call) {
  auto speaker = speaker_request(call);
  if (!speaker) co_return std::unexpected(std::move(speaker.error()));
  auto given = given_answer(call);
  if (!given) co_return std::unexpected(std::move(given.error()));
  auto work = [speaker = std::move(*speaker), given = std::move(*given)]() {
    return rename(*speaker.library.db, speaker.library.data_dir, speaker.meeting_id, speaker.key, given.answer,
                  given.force);
  };
  auto outcome = co_await blocking(std::move(work));
  co_return told(call.app(), std::move(outcome));
}

qarn_core::Awaitable<Reply> undo_auto(Call call) {
  auto speaker = speaker_request(call);
  if (!speaker) co_return std::unexpected(std::move(speaker.error()));
  const std::string meeting_id = speaker->meeting_id;
  auto work = [meeting_id, key = std::move(speaker->key)](const Db& db, const fs::path& data_dir) -> Reply {
    auto undone = undo(db, data_dir, meeting_id, key);
    if (!undone) return std::unexpected(std::move(undone.error()));
    return json_null();
  };
  auto reply = co_await reply_on(std::move(speaker->library), std::move(work));
  if (reply) events::emit_updated(call.app(), meeting_id);
  co_return reply;
}

qarn_core::Awaitable<Reply> clips_for(Call call) {
  auto speaker = speaker_request(call);
  if (!speaker) co_return std::unexpected(std::move(speaker.error()));
  auto work = [meeting_id = std::move(speaker->meeting_id), key = std::move(speaker->key)](const Db& db,
                                                                                          const fs::path&) -> Reply {
    auto found = clips(db, meeting_id, key);
    if (!found) return std::unexpected(std::move(found.error()));
    return json_reply(qarn_core::pipeline::speakers::to_json(*found));
  };
  co_return co_await reply_on(std::move(speaker->library), std::move(work));
}

}  // namespace

Reply json_reply(qarn_core::Result<std::string> json) {
  if (!json) return std::unexpected(naming_error(json.error()));
  return std::move(*json);
}

Answered<qarn_core::voiceprints::VoiceVault> open_vault(const Db& db, const fs::path& data_dir) {
  return or_naming_error(qarn_core::voiceprints::VoiceVault::open(db, data_dir));
}

Answered<Answer> checked(Answer answer) {
  if (auto* person = std::get_if<Answer::Person>(&answer.choice)) {
    auto id = ulid_arg(person->id);
    if (!id) return std::unexpected(std::string(kNotUnderstood));
    person->id = std::move(*id);
  }
  return answer;
}

Answered<AnswerOutcome> reply(const Db& db, const fs::path& data_dir, std::string_view question_id, Answer answer,
                              bool force) {
  const auto id = ulid_arg(question_id);
  if (!id) return std::unexpected(std::string(kNotUnderstood));
  auto given = checked(std::move(answer));
  if (!given) return std::unexpected(std::move(given.error()));
  auto vault = open_vault(db, data_dir);
  if (!vault) return std::unexpected(std::move(vault.error()));
  return or_naming_error(qarn_core::naming::answer(db, *vault, *id, *given, force));
}

Answered<AnswerOutcome> rename(const Db& db, const fs::path& data_dir, std::string_view meeting_id,
                               std::string_view speaker_key, Answer answer, bool force) {
  if (ulid_arg(meeting_id) && qarn_core::repo::is_import_key(speaker_key))
    return std::unexpected(std::string(kImportedSpeaker));
  auto speaker = checked_speaker(meeting_id, speaker_key);
  if (!speaker) return std::unexpected(std::move(speaker.error()));
  auto given = checked(std::move(answer));
  if (!given) return std::unexpected(std::move(given.error()));
  auto vault = open_vault(db, data_dir);
  if (!vault) return std::unexpected(std::move(vault.error()));
  return or_naming_error(
      qarn_core::naming::rename_speaker(db, *vault, speaker->meeting_id, speaker->key, *given, force));
}

Answered<void> undo(const Db& db, const fs::path& data_dir, std::string_view meeting_id,
                    std::string_view speaker_key) {
  auto speaker = checked_speaker(meeting_id, speaker_key);
  if (!speaker) return std::unexpected(std::move(speaker.error()));
  auto vault = open_vault(db, data_dir);
  if (!vault) return std::unexpected(std::move(vault.error()));
  return or_naming_error(qarn_core::naming::undo_auto(db, *vault, speaker->meeting_id, speaker->key));
}

Answered<std::vector<qarn_core::pipeline::speakers::Clip>> clips(const Db& db, std::string_view meeting_id,
                                                                 std::string_view speaker_key) {
  auto speaker = checked_speaker(meeting_id, speaker_key);
  if (!speaker) return std::unexpected(std::move(speaker.error()));
  return or_naming_error(qarn_core::pipeline::speakers::clips_for(db, speaker->meeting_id, speaker->key));
}

std::vector<Command> commands() {
  return {
      {.name = "list_questions", .mode = Mode::Async, .async = list_questions},
      {.name = "answer_question", .mode = Mode::Async, .async = answer_question},
      {.name = "rename_speaker", .mode = Mode::Async, .async = rename_speaker},
      {.name = "undo_auto", .mode = Mode::Async, .async = undo_auto},
      {.name = "clips_for", .mode = Mode::Async, .async = clips_for},
  };
}

}  // namespace corvane::commands::naming
