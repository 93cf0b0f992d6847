// The storing and finishing steps of a job: the transcript replaced in one
// transaction with the engine label recorded after it, and the meeting marked
// ready with its hand-off finish time.
#include "qarn_core/clock.hpp"
#include "qarn_core/pipeline/pipeline.hpp"
#include "qarn_core/pipeline/store.hpp"
#include "qarn_core/repo/meetings.hpp"

namespace qarn_core::pipeline {

Awaitable<Result<void>> Pipeline::store(std::string meeting_id, std::vector<TrackWords> words,
                                        std::string engine_label) {
  progress(meeting_id, kStageStore, 0.0f);
  auto write = [meeting_id, words = std::move(words), engine_label](const Db& database) mutable -> Result<void> {
    auto transcript = build_transcript(std::move(words));
    QARN_CHECK(repo::TranscriptRepo(database).replace(meeting_id, transcript.words, transcript.turns));
    // Outside the transcript's transaction: a failure here leaves the new
    // transcript in place and fails the job.
    return repo::MeetingRepo(database).set_engine(meeting_id, engine_label);
  };
  auto stored = co_await db(std::move(write));
  if (!stored) co_return fail(std::move(stored).error());
  progress(meeting_id, kStageStore, 1.0f);
  co_return Result<void>{};
}

Awaitable<Result<void>> Pipeline::finish(std::string meeting_id) {
  auto mark_ready = [meeting_id = std::move(meeting_id)](const Db& database) {
    return repo::MeetingRepo(database).set_finished(meeting_id, now_ms());
  };
  co_return co_await db(std::move(mark_ready));
}

}  // namespace qarn_core::pipeline
