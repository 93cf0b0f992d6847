// The job runner (see run_job.hpp).
#include "pipeline/run_job.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "pipeline/import_audio.hpp"
#include "pipeline/recorded.hpp"
#include "qarn_audio/import.hpp"
#include "qarn_core/pipeline/admission.hpp"
#include "qarn_core/pipeline/gpu_wait.hpp"
#include "qarn_core/pipeline/room.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/repo/tracks.hpp"
#include "qarn_core/runtime/in_progress.hpp"
#include "qarn_engine_proto/client.hpp"
#include "qarn_log/log.hpp"
#include "pipeline/log_target.hpp"

namespace qarn_core::pipeline {
namespace {

std::string engine_message(const qarn_engine_proto::Error& error) {
  using Kind = qarn_engine_proto::Error::Kind;
  switch (error.kind()) {
    case Kind::Spawn:
      return "The transcription engine could not be started.";
    case Kind::Io:
      return "The transcription engine could not be reached.";
    case Kind::Protocol:
      return "The transcription engine sent a reply the app could not read.";
    case Kind::Engine:
      return fmt::format("Transcription failed: {}", error.text());
    case Kind::Exited:
      return "The transcription engine stopped unexpectedly.";
    case Kind::TimedOut: {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(error.timeout()).count();
      const auto minutes = seconds / 60 + (seconds % 60 != 0 ? 1 : 0);
      return fmt::format("The transcription engine was stopped after {} minutes without finishing.", minutes);
    }
    case Kind::BreakerOpen:
      return error.message();
    case Kind::PathMap:
      return "The audio file could not be handed to the transcription engine.";
    default:
      return "The meeting could not be processed.";
  }
}

}  // namespace

std::string user_message(const Error& error) {
  using Kind = Error::Kind;
  // Whatever step wrote it: the disk is what the person can do something about.
  if (error.no_room()) return "The meeting could not be saved: the disk is full.";
  switch (error.kind()) {
    case Kind::Sqlite:
    case Kind::SchemaTooNew:
      return "The meeting could not be saved to the database.";
    case Kind::Io:
      return "A file of the meeting could not be read or written.";
    case Kind::Audio:
      if (error.audio() && qarn_audio::import::is_truncation(*error.audio())) {
        return "This file looks cut short and could not be imported.";
      }
      return "The audio could not be processed.";
    case Kind::Engine:
      if (error.engine()) return engine_message(*error.engine());
      return "The meeting could not be processed.";
    case Kind::NoAudio:
      return "The recording has no audio.";
    default:
      return "The meeting could not be processed.";
  }
}

Result<Ran> job_ended(std::string_view meeting_id, Result<Ran> outcome) {
  if (outcome && outcome->gave_way) {
    mark_waiting(meeting_id);
  } else {
    settle(meeting_id);
  }
  return outcome;
}

namespace {

// A job that ran out of room looks for room this often. Each time it runs
// out again although the check found room (a quota, or room the check cannot
// see), its next look comes twice as late, at most `kRoomLookMax`.
constexpr std::chrono::seconds kRoomLookEvery{5};
constexpr std::chrono::seconds kRoomLookMax{60};

// Whether a job that failed with `error` waits for room on the disk and runs
// again instead of ending: it ran out of room, and the pipeline has a room
// check.
bool room_wait_applies(const JobEnv& env, const Error& error) { return env.room && error.no_room(); }

// Whether the meeting is still in the library; a read that fails counts as
// there, so a wait never ends on a busy database.
Awaitable<bool> still_there(const JobEnv& env, const std::string& meeting_id) {
  auto look = [meeting_id](const Db& database) { return repo::MeetingRepo(database).get(meeting_id); };
  auto found = co_await db(env, look);
  co_return !found || found->has_value();
}

// The free bytes processing the meeting writes; none once it is deleted.
Awaitable<std::optional<std::uint64_t>> bytes_wanted(const JobEnv& env, const std::string& meeting_id) {
  auto reckon = [meeting_id, env = &env](const Db& database) -> Result<std::optional<std::uint64_t>> {
    auto found = QARN_TRY(repo::MeetingRepo(database).get(meeting_id));
    if (!found) return std::optional<std::uint64_t>();
    auto tracks = QARN_TRY(repo::TrackRepo(database).for_meeting(meeting_id));
    auto folder = QARN_TRY(meeting_dir(*env, meeting_id));
    return std::optional<std::uint64_t>(room::to_process(folder, found->source == repo::Source::import, tracks));
  };
  auto reckoned = co_await db(env, reckon);
  // Unreckoned, it asks for the margin alone: the run says for itself
  // whether that was room enough.
  if (!reckoned) co_return room::kBeside;
  co_return *reckoned;
}

// Holds the meeting's room mark, with the room its processing asks for,
// until the room check finds that room: the first look `first` after the run
// that ran out, then every `kRoomLookEvery`. False when the meeting was
// deleted meanwhile, which a delete may do only while this holds the mark.
Awaitable<bool> wait_for_room(JobEnvPtr env, std::string meeting_id, std::chrono::nanoseconds first) {
  auto bytes = co_await bytes_wanted(*env, meeting_id);
  if (!bytes) co_return false;
  RoomWanted wanted{*bytes, RoomShort::Space};
  auto mark = InProgress::room_wait(meeting_id, wanted);
  env->events->updated(meeting_id);
  for (auto pause = first;; pause = kRoomLookEvery) {
    co_await env->clock->sleep(pause);
    if (!co_await still_there(*env, meeting_id)) {
      qarn_log::info(kLogTarget, "meeting {}: deleted while it waited for room on the disk", meeting_id);
      co_return false;
    }
    auto look = [check = env->room, bytes = wanted.bytes] { return check(bytes); };
    auto found = co_await blocking(look);
    // A check that cannot run does not hold the job back: the run says for
    // itself whether it found room.
    const RoomShort short_of = found ? *found : RoomShort::Nothing;
    if (short_of == RoomShort::Nothing) {
      // A delete holding the meeting is let finish; the next look sees it gone.
      if (mark.end_room_wait()) break;
      continue;
    }
    if (short_of != wanted.short_of) {
      qarn_log::info(kLogTarget, "meeting {}: the disk lacks {}", meeting_id,
                     short_of == RoomShort::Files ? std::string("room for new files")
                                                  : fmt::format("{} bytes free", wanted.bytes));
      wanted.short_of = short_of;
      mark.set_wanted(wanted);
      env->events->updated(meeting_id);
    }
  }
  qarn_log::info(kLogTarget, "meeting {}: there is room on the disk; processing it again", meeting_id);
  co_return true;
}

}  // namespace

Awaitable<void> release_gpu_engine(EnginePtr engine) {
  auto released = co_await engine->release();
  if (!released) qarn_log::warn(kLogTarget, "cannot release the GPU engine: {}", released.error().message());
}

Awaitable<Result<Ran>> process(JobEnvPtr env, std::string meeting_id, bool background,
                               std::optional<RecordedEnd> end) {
  InProgress registration = InProgress::start(meeting_id);
  auto hold = env->admission->admit();
  if (!hold) co_return fail(Error::invalid(std::string(admission::kInstallingText)));
  std::chrono::nanoseconds first_look = kRoomLookEvery;
  for (;;) {
    progress(*env, meeting_id, kStageQueued, 0.0f);
    auto taking = background ? env->scheduler->background_turn() : env->scheduler->foreground_turn();
    auto turn = co_await std::move(taking);
    auto ran = co_await run_job(env, meeting_id, background, end);
    if (ran || !room_wait_applies(*env, ran.error())) {
      auto outcome = job_ended(meeting_id, std::move(ran));
      // Released in reverse order of taking: turn, hold, registration.
      { auto released = std::move(turn); }
      hold.reset();
      co_return outcome;
    }
    // A job that waits for room waits without its turn.
    { auto released = std::move(turn); }
    qarn_log::warn(kLogTarget, "meeting {}: no room on the disk to process it ({}); it waits for room", meeting_id,
                   ran.error().log_text());
    if (!co_await wait_for_room(env, meeting_id, first_look)) {
      hold.reset();
      co_return job_ended(meeting_id, fail(Error::not_found(fmt::format("meeting {}", meeting_id))));
    }
    first_look = std::min<std::chrono::nanoseconds>(2 * first_look, kRoomLookMax);
  }
}

Awaitable<Result<Ran>> run_job(JobEnvPtr env, std::string meeting_id, bool background,
                               std::optional<RecordedEnd> end) {
  // Callables are named before they reach a co_await expression: g++ 12
  // destroys closure temporaries of such expressions twice.
  auto load_and_mark = [meeting_id, end](const Db& database) -> Result<repo::Meeting> {
    repo::MeetingRepo meetings(database);
    auto found = QARN_TRY(meetings.get(meeting_id));
    if (!found) return fail(Error::not_found(fmt::format("meeting {}", meeting_id)));
    if (end && !found->ended_at) {
      QARN_CHECK(meetings.set_ended(meeting_id, end->ended_at, end->duration_ms));
      found->ended_at = end->ended_at;
      found->duration_ms = end->duration_ms;
    }
    QARN_CHECK(meetings.set_status(meeting_id, repo::Status::processing, std::nullopt));
    return std::move(*found);
  };
  QARN_CO_TRY(meeting, co_await db(*env, load_and_mark));
  env->events->updated(meeting_id);

  const bool imported = meeting.source == repo::Source::import;
  std::function<Awaitable<Result<void>>(priority::BackgroundPtr)> work =
      [env, imported, meeting](priority::BackgroundPtr job) -> Awaitable<Result<void>> {
    // The env and the context are coroutine arguments so that they live as
    // long as the road.
    return [](JobEnvPtr env, JobContext context, repo::Meeting meeting, bool imported) -> Awaitable<Result<void>> {
      if (imported) co_return co_await run_import(*env, context, std::move(meeting));
      co_return co_await run_recorded(*env, context, std::move(meeting));
    }(env, context_for(*env, std::move(job)), meeting, imported);
  };

  std::optional<Result<void>> outcome;
  if (background) {
    outcome = co_await env->scheduler->run_background<Result<void>>(work);
  } else {
    outcome = co_await work(nullptr);
  }

  if (!outcome) {
    qarn_log::info(kLogTarget, "meeting {}: gave way to a foreground job; queued again", meeting_id);
    if (env->gpu) co_await release_gpu_engine(env->gpu);
    progress(*env, meeting_id, kStageQueued, 0.0f);
    env->events->updated(meeting_id);
    co_return Ran{true};
  }
  if (*outcome) {
    env->events->updated(meeting_id);
    env->events->finished(meeting_id);
    co_return Ran{false};
  }

  Error failure = std::move(*outcome).error();
  if (room_wait_applies(*env, failure)) co_return fail(std::move(failure));
  qarn_log::error(kLogTarget, "meeting {}: processing failed: {}", meeting_id, failure.log_text());
  auto mark_failed = [meeting_id, message = user_message(failure)](const Db& database) {
    return repo::MeetingRepo(database).set_status(meeting_id, repo::Status::failed, message);
  };
  auto recorded = co_await db(*env, mark_failed);
  if (!recorded) {
    qarn_log::error(kLogTarget, "meeting {}: cannot record the failure: {}", meeting_id, recorded.error().message());
  }
  env->events->updated(meeting_id);
  co_return fail(std::move(failure));
}

}  // namespace qarn_core::pipeline
