// Telling the app who spoke: the open naming questions, the user's answer to
// one, naming or renaming one speaker of a meeting directly, taking back a
// name the app gave by itself, and short clips of one speaker to listen to
// before answering. The naming itself is the core's naming service, one
// transaction per call; this module checks the arguments, opens the voice
// vault the service needs, tells the page which meetings changed, hands a
// naming on to the agent hand-offs and turns every failure into one sentence
// with `naming_error`, which the people commands share.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "corvane/bridge/bridge.hpp"
#include "corvane/bridge/helpers.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_core/naming/answer.hpp"
#include "qarn_core/pipeline/speakers/clips.hpp"
#include "qarn_core/voiceprints/vault.hpp"

namespace corvane::commands::naming {

// The area failures of the naming and people commands are logged under.
inline constexpr std::string_view kArea = "naming";

inline constexpr std::string_view kGone = "That person, question or speaker no longer exists.";
inline constexpr std::string_view kNotMade = "That change could not be made.";
inline constexpr std::string_view kVoicesLocked = "The saved voices could not be unlocked on this computer.";
inline constexpr std::string_view kVoiceKeptOff = "This person has voice storage switched off.";
inline constexpr std::string_view kPeopleDatabaseFailed = "The people database could not be read or written.";
// A speaker of an imported transcript is the label its file gave, never a
// person, so it has no name to change.
inline constexpr std::string_view kImportedSpeaker =
    "This speaker's name came with an imported transcript and cannot be changed here.";

// Logs the error's kind ("naming: <kind word>") and gives the sentence the
// naming and people pages show. The service's refusals worded for the user
// pass unchanged, compared whole; every other refusal (a text for the log or
// an agent) becomes `kNotMade`.
std::string naming_error(const qarn_core::Error& error);

// A service result with its error turned into the sentence by
// `naming_error`.
template <class T>
Answered<T> or_naming_error(qarn_core::Result<T> result) {
  if (!result) return std::unexpected(naming_error(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// A view written as JSON by the core, or the sentence for its failure.
Reply json_reply(qarn_core::Result<std::string> json);

// The voice vault over `db` with the data folder's "voiceprints" key, made on
// first use, opened afresh for one command's work; the key's memory is
// zeroed when it goes. A key that cannot be read or made answers
// `kVoicesLocked`.
Answered<qarn_core::voiceprints::VoiceVault> open_vault(const qarn_core::Db& db,
                                                        const std::filesystem::path& data_dir);

// The answer with the person id of a `person` answer in its accepted form;
// `kNotUnderstood` when it is not an identifier. Other forms pass unchanged:
// the service judges a new person's name.
Answered<qarn_core::naming::Answer> checked(qarn_core::naming::Answer answer);

// `answer_question`: the question id is checked, the answer applied with the
// voice vault of `data_dir`. Blocking.
Answered<qarn_core::naming::AnswerOutcome> reply(const qarn_core::Db& db, const std::filesystem::path& data_dir,
                                                 std::string_view question_id, qarn_core::naming::Answer answer,
                                                 bool force);

// `rename_speaker`: names one speaker of one meeting; a speaker of an
// imported transcript answers `kImportedSpeaker`. Blocking.
Answered<qarn_core::naming::AnswerOutcome> rename(const qarn_core::Db& db, const std::filesystem::path& data_dir,
                                                  std::string_view meeting_id, std::string_view speaker_key,
                                                  qarn_core::naming::Answer answer, bool force);

// `undo_auto`: the speaker's name the app chose by itself becomes a
// suggestion again. Blocking.
Answered<void> undo(const qarn_core::Db& db, const std::filesystem::path& data_dir, std::string_view meeting_id,
                    std::string_view speaker_key);

// `clips_for`: at most three clips of the speaker talking alone; no voice
// vault is opened. Blocking.
Answered<std::vector<qarn_core::pipeline::speakers::Clip>> clips(const qarn_core::Db& db,
                                                                 std::string_view meeting_id,
                                                                 std::string_view speaker_key);

// This module's entries for the command table.
std::vector<Command> commands();

}  // namespace corvane::commands::naming
