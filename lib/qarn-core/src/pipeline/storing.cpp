// The database steps at the end of a job's road (see storing.hpp).
#include "pipeline/storing.hpp"

#include "qarn_core/pipeline/store.hpp"
#include "qarn_core/repo/transcript.hpp"
#include "qarn_core/time/clock.hpp"

namespace qarn_core::pipeline {

Awaitable<Result<void>> record_end(const JobEnv& env, const repo::Meeting& meeting,
                                   std::optional<std::int64_t> duration_ms) {
  if (meeting.ended_at || !duration_ms) co_return Result<void>{};
  const auto ended_at = meeting.started_at + *duration_ms;
  auto set_ended = [id = meeting.id, ended_at, duration = *duration_ms](const Db& database) {
    return repo::MeetingRepo(database).set_ended(id, ended_at, duration);
  };
  co_return co_await db(env, std::move(set_ended));
}

Awaitable<Result<void>> store(const JobEnv& env, std::string meeting_id, std::vector<TrackWords> words,
                              std::string engine_label) {
  progress(env, meeting_id, kStageStore, 0.0f);
  auto write = [meeting_id, words = std::move(words), engine_label](const Db& database) mutable -> Result<void> {
    auto transcript = build_transcript(std::move(words));
    QARN_CHECK(repo::TranscriptRepo(database).replace(meeting_id, transcript.words, transcript.turns));
    // Outside the transcript's transaction: a failure here leaves the new
    // transcript in place and fails the job.
    return repo::MeetingRepo(database).set_engine(meeting_id, engine_label);
  };
  QARN_CO_CHECK(co_await db(env, std::move(write)));
  progress(env, meeting_id, kStageStore, 1.0f);
  co_return Result<void>{};
}

Awaitable<Result<void>> finish(const JobEnv& env, std::string meeting_id) {
  auto mark_ready = [meeting_id = std::move(meeting_id)](const Db& database) {
    return repo::MeetingRepo(database).set_finished(meeting_id, now_ms());
  };
  co_return co_await db(env, std::move(mark_ready));
}

}  // namespace qarn_core::pipeline
