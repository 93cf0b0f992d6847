// The enrolment commands: their bodies, the stop-and-save flow and the
// sentences the page shows.
#include "corvane/commands/enroll.hpp"

#include <nlohmann/json.hpp>

#include "corvane/bridge/blocking.hpp"
#include "corvane/shell/state.hpp"
#include "corvane/shell/sys_macos.hpp"
#include "qarn_core/enroll/enroll.hpp"
#include "qarn_core/enroll/temp_folder.hpp"
#include "qarn_core/repo/people.hpp"
#include "qarn_core/text/text.hpp"
#include "qarn_core/text/unicode.hpp"
#include "qarn_core/voiceprints/vault.hpp"
#include "qarn_log/log.hpp"
#include "views/dto_json.hpp"

namespace corvane::commands::enroll {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using qarn_core::enroll::EnrollError;

std::string enroll_error(const qarn_core::Error& error) {
  log_core_error(kArea, error);
  if (auto said = library_sentence(error)) return std::string(*said);
  switch (error.kind()) {
    case qarn_core::Error::Kind::Invalid: return error.text();
    case qarn_core::Error::Kind::Engine: return std::string(kEngineFailed);
    case qarn_core::Error::Kind::Key: return std::string(kKeysLocked);
    default: return std::string(kNotSaved);
  }
}

std::string level_json(std::uint64_t elapsed_ms, float level) {
  return dto::dump(ordered_json{{"level", level}, {"elapsedMs", elapsed_ms}});
}

Reply status(const qarn_core::Db& db) {
  auto owner = qarn_core::repo::PeopleRepo(db).owner();
  if (!owner) {
    log_core_error(kArea, owner.error());
    return std::unexpected(std::string(kPeopleUnreadable));
  }
  return dto::dump(ordered_json{{"enrolled", owner->has_value()}, {"name", *owner ? (*owner)->name : ""}});
}

std::string owner_default_name_from(std::string_view full_name) {
  const std::string_view name = qarn_core::trim(full_name);
  if (name.empty()) return "";
  return qarn_core::unicode_upper_first(name);
}

std::string owner_default_name() { return owner_default_name_from(sys_macos::full_user_name()); }

namespace {

std::string result_json(std::uint64_t speech_ms, bool ok) {
  return dto::dump(ordered_json{{"speechMs", speech_ms}, {"ok", ok}});
}

// What the page hears of an enrolment: too little speech is an answer, not
// an error.
Reply answer_for(const qarn_core::enroll::EnrollResult& outcome) {
  if (outcome) return result_json(outcome->speech_ms, true);
  const EnrollError& error = outcome.error();
  if (const auto* core = std::get_if<qarn_core::Error>(&error.cause)) return std::unexpected(enroll_error(*core));
  if (const auto* too_short = std::get_if<EnrollError::TooShort>(&error.cause))
    return result_json(too_short->speech_ms, false);
  return std::unexpected(error.message());
}

// Saves the stopped reading; the go-ahead commits the verdict, so a cancel
// that comes later changes nothing.
qarn_core::Awaitable<Reply> finish(SaveContext context, std::string name, fs::path recording,
                                   std::shared_ptr<Verdict> verdict) {
  auto vault = qarn_core::voiceprints::VoiceVault::open(*context.db, context.data_dir);
  if (!vault) {
    qarn_core::enroll::remove_recording(recording);
    co_return std::unexpected(enroll_error(vault.error()));
  }
  qarn_core::enroll::GoAhead go_ahead = [verdict] { return verdict->commit(); };
  auto enrolling = qarn_core::enroll::owner_consuming_if(*context.db, *vault, context.engine, std::move(name),
                                                         std::move(recording), std::move(go_ahead));
  auto outcome = co_await std::move(enrolling);
  co_return answer_for(outcome);
}

// The session comes back from the blocking pool with how its capture ended.
struct Stopped {
  std::unique_ptr<Session> session;
  Answered<void> stopped;
};

}  // namespace

qarn_core::Awaitable<Reply> stop_and_save(EnrollState state, SaveContext context, std::string name) {
  auto taken = state.take_for_stop();
  if (!taken) co_return std::unexpected(std::move(taken).error());
  // Declared first, so it goes last: the phase is idle again only once the
  // session has released the microphone and the hold.
  const Processing processing(state, taken->id);
  const fs::path recording = taken->session->path();

  auto stop = [session = std::move(taken->session)]() mutable -> Answered<Stopped> {
    auto stopped = session->stop_capture();
    return Stopped{std::move(session), std::move(stopped)};
  };
  auto stopping = blocking(std::move(stop));
  auto stopped = co_await std::move(stopping);
  if (!stopped) co_return std::unexpected(std::move(stopped).error());
  std::unique_ptr<Session> session = std::move(stopped->session);
  if (!stopped->stopped) co_return std::unexpected(std::move(stopped->stopped).error());

  auto finishing = finish(std::move(context), std::move(name), recording, taken->verdict);
  Reply reply = co_await std::move(finishing);
  session.reset();
  co_return reply;
}

namespace {

template <class T>
using Found = qarn_support::Result<std::shared_ptr<T>, std::string>;

qarn_core::Awaitable<Reply> enroll_start(Call call) {
  Found<EnrollState> enrolment = call.state<EnrollState>();
  if (!enrolment) co_return std::unexpected(std::move(enrolment).error());
  Found<state::AppState> shared = call.state<state::AppState>();
  if (!shared) co_return std::unexpected(std::move(shared).error());
  auto work = [state = **enrolment, app_state = *shared, app = &call.app()]() mutable -> Reply {
    LevelFn on_level = [app](std::uint64_t elapsed_ms, float level) {
      auto sent = app->emit(kLevelEvent, level_json(elapsed_ms, level));
      if (!sent) qarn_log::warn(kTarget, "emit {}: {}", kLevelEvent, sent.error());
    };
    const StartCapture start = live_capture(app_state->settings().mic_device, app_state->sound_server);
    auto id = state.begin(app_state->recorder, *qarn_core::pipeline::admission::global(), app_state->data_dir,
                          start, std::move(on_level));
    if (!id) return std::unexpected(std::move(id).error());
    return std::to_string(*id);
  };
  co_return co_await blocking(std::move(work));
}

qarn_core::Awaitable<Reply> enroll_stop(Call call) {
  auto name = call.string_arg("name");
  if (!name) co_return std::unexpected(std::move(name).error());
  Found<EnrollState> enrolment = call.state<EnrollState>();
  if (!enrolment) co_return std::unexpected(std::move(enrolment).error());
  Found<state::AppState> shared = call.state<state::AppState>();
  if (!shared) co_return std::unexpected(std::move(shared).error());
  SaveContext context{.db = (*shared)->db, .data_dir = (*shared)->data_dir, .engine = (*shared)->engine};
  auto saving = stop_and_save(**enrolment, std::move(context), std::move(*name));
  co_return co_await std::move(saving);
}

qarn_core::Awaitable<Reply> enroll_cancel(Call call) {
  auto session = call.int_arg("session");
  if (!session) co_return std::unexpected(std::move(session).error());
  Found<EnrollState> enrolment = call.state<EnrollState>();
  if (!enrolment) co_return std::unexpected(std::move(enrolment).error());
  auto work = [state = **enrolment, id = *session]() mutable -> Reply {
    if (id >= 0) (void)state.cancel(static_cast<std::uint64_t>(id));
    return json_null();
  };
  co_return co_await blocking(std::move(work));
}

qarn_core::Awaitable<Reply> owner_status(Call call) {
  Found<state::AppState> shared = call.state<state::AppState>();
  if (!shared) co_return std::unexpected(std::move(shared).error());
  auto work = [db = (*shared)->db] { return status(*db); };
  co_return co_await blocking(std::move(work));
}

Reply suggest_owner_name(Call&) { return json_string(owner_default_name()); }

}  // namespace

std::vector<Command> commands() {
  return {
      {.name = "enroll_start", .mode = Mode::Async, .async = enroll_start},
      {.name = "enroll_stop", .mode = Mode::Async, .async = enroll_stop},
      {.name = "enroll_cancel", .mode = Mode::Async, .async = enroll_cancel},
      {.name = "owner_status", .mode = Mode::Async, .async = owner_status},
      {.name = "owner_default_name", .mode = Mode::Immediate, .immediate = suggest_owner_name},
  };
}

}  // namespace corvane::commands::enroll
