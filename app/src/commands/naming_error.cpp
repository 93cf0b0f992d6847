// The sentences of the naming and people pages for a failure of the naming
// service, the voice vault or the database.
#include <algorithm>
#include <array>

#include "corvane/commands/naming.hpp"
#include "qarn_core/naming/people.hpp"
#include "qarn_core/naming/rename.hpp"

namespace corvane::commands::naming {
namespace {

using Kind = qarn_core::Error::Kind;
namespace core = qarn_core::naming;

// The service's refusals that are already sentences for the user. Its other
// refusals are worded for the log or for agents and never reach the page.
constexpr std::array<std::string_view, 10> kUserSentences = {
    core::kNeedsName,       qarn_core::repo::kNameTooLong, qarn_core::repo::kNameHoldsControl,
    core::kPickTwoPeople,   core::kNothingToSkip,          core::kNoSuggestion,
    core::kAlreadyAnswered, core::kCannotMergeYourself, core::kOnlyAutoUndone,
    // A person who still owes the user open tasks is not deleted; the user
    // can act on why.
    core::kStillOwesTasks,
};

std::string_view sentence_of(const qarn_core::Error& error) {
  if (auto said = library_sentence(error)) return *said;
  switch (error.kind()) {
    case Kind::NotFound: return kGone;
    case Kind::Key: return kVoicesLocked;
    case Kind::VoiceKeptOff: return kVoiceKeptOff;
    case Kind::Sqlite:
    case Kind::Io:
    case Kind::Json:
    case Kind::Audio:
    case Kind::Engine:
    case Kind::NoAudio:
    case Kind::Sync:
    case Kind::SchemaTooNew:
    case Kind::DiskFull: return kPeopleDatabaseFailed;
    case Kind::Invalid: break;
  }
  const auto known = std::ranges::find(kUserSentences, std::string_view(error.text()));
  return known == kUserSentences.end() ? kNotMade : *known;
}

}  // namespace

std::string naming_error(const qarn_core::Error& error) {
  log_core_error(kArea, error);
  return std::string(sentence_of(error));
}

}  // namespace corvane::commands::naming
