// The speaker repair commands (see corvane/commands/speakers.hpp). The work
// itself is the core's: the pipeline's re-detection and the same-person
// merge; this module checks the arguments, keeps the core's texts from the
// user unless they are sentences meant for the user, and tells the page.
#include "corvane/commands/speakers.hpp"

#include <algorithm>
#include <array>

#include "corvane/shell/events.hpp"
#include "corvane/shell/state.hpp"
#include "library_call.hpp"
#include "qarn_core/pipeline/admission.hpp"
#include "qarn_core/pipeline/pipeline.hpp"
#include "qarn_core/pipeline/speakers.hpp"
#include "qarn_core/pipeline/speakers/repair.hpp"
#include "views/dto_json.hpp"

namespace corvane::commands::speakers {
namespace {

using Kind = qarn_core::Error::Kind;
namespace repair = qarn_core::pipeline::speakers::repair;

// The core's refusals that are already sentences for the user.
constexpr std::array<std::string_view, 10> kUserSentences = {
    repair::kPickDifferent,
    repair::kNotInMeeting,
    qarn_core::pipeline::kStillProcessing,
    qarn_core::pipeline::kNoTranscript,
    qarn_core::pipeline::kNothingDiarized,
    qarn_core::pipeline::kAudioGone,
    qarn_core::pipeline::admission::kInstallingText,
    repair::kSameTrackOnly,
    repair::kNamedApart,
    qarn_core::pipeline::speakers::kConfirmedNameLost,
};

std::string_view sentence_of(const qarn_core::Error& error) {
  if (auto said = library_sentence(error)) return *said;
  switch (error.kind()) {
    case Kind::Sqlite:
    case Kind::Json:
    case Kind::VoiceKeptOff:
    case Kind::Sync:
    case Kind::SchemaTooNew:
    case Kind::DiskFull: return kDatabaseFailed;
    case Kind::Io:
    case Kind::Audio:
    case Kind::Engine:
    case Kind::NoAudio: return kNotDetected;
    case Kind::NotFound: return kGone;
    case Kind::Key: return kVoicesLocked;
    case Kind::Invalid: break;
  }
  const auto known = std::ranges::find(kUserSentences, std::string_view(error.text()));
  return known == kUserSentences.end() ? kNotMade : *known;
}

qarn_core::Awaitable<Reply> on_merge_speakers(Call call) {
  auto library = library_of(call);
  if (!library) co_return std::unexpected(std::move(library.error()));
  auto meeting = call.string_arg("meetingId");
  if (!meeting) co_return std::unexpected(std::move(meeting.error()));
  auto keep = call.string_arg("keepKey");
  if (!keep) co_return std::unexpected(std::move(keep.error()));
  auto drop = call.string_arg("dropKey");
  if (!drop) co_return std::unexpected(std::move(drop.error()));
  const std::string id = trimmed_id(*meeting);
  auto work = [id, keep = std::move(*keep), drop = std::move(*drop)](const qarn_core::Db& db, const auto&) -> Reply {
    auto merged = merge(db, id, keep, drop);
    if (!merged) return std::unexpected(std::move(merged.error()));
    return json_null();
  };
  auto reply = co_await reply_on(std::move(*library), std::move(work));
  if (reply) events::emit_updated(call.app(), id);
  co_return reply;
}

qarn_core::Awaitable<Reply> on_redetect_speakers(Call call) {
  auto app_state = call.state<state::AppState>();
  if (!app_state) co_return std::unexpected(std::move(app_state.error()));
  auto meeting = call.string_arg("meetingId");
  if (!meeting) co_return std::unexpected(std::move(meeting.error()));
  auto redetecting = redetect_speakers(**app_state, *meeting);
  auto view = co_await std::move(redetecting);
  if (!view) co_return std::unexpected(std::move(view.error()));
  co_return to_json(*view);
}

}  // namespace

std::string to_json(const RedetectView& view) {
  return dto::dump({{"speakers", view.speakers}, {"folded", view.folded}, {"droppedEcho", view.dropped_echo}});
}

std::string speakers_error(const qarn_core::Error& error) {
  log_core_error(kArea, error);
  return std::string(sentence_of(error));
}

Answered<void> merge(const qarn_core::Db& db, std::string_view meeting_id, std::string_view keep_key,
                     std::string_view drop_key) {
  const auto id = ulid_arg(meeting_id);
  if (!id) return std::unexpected(std::string(kNotUnderstood));
  const auto keep = speaker_key_arg(keep_key);
  if (!keep) return std::unexpected(std::string(kNotUnderstood));
  const auto drop = speaker_key_arg(drop_key);
  if (!drop) return std::unexpected(std::string(kNotUnderstood));
  auto merged = repair::merge_speakers(db, *id, *keep, *drop);
  if (!merged) return std::unexpected(speakers_error(merged.error()));
  return {};
}

qarn_core::Awaitable<Answered<RedetectView>> redetect_speakers(const state::AppState& state,
                                                               std::string meeting_id) {
  const auto id = ulid_arg(meeting_id);
  if (!id) co_return std::unexpected(std::string(kNotUnderstood));
  // The pipeline is shared: it stays alive for this command even if the
  // state lets it go meanwhile.
  const auto pipeline = state.pipeline;
  auto redetecting = pipeline->redetect_speakers(*id);
  auto outcome = co_await std::move(redetecting);
  if (!outcome) co_return std::unexpected(speakers_error(outcome.error()));
  co_return RedetectView{outcome->speakers, outcome->folded, outcome->dropped_echo};
}

std::vector<Command> commands() {
  return {
      {.name = "merge_speakers", .mode = Mode::Async, .async = on_merge_speakers},
      {.name = "redetect_speakers", .mode = Mode::Async, .async = on_redetect_speakers},
  };
}

}  // namespace corvane::commands::speakers
