// The second half of a take: from the stop of its recording to its final
// state. The transcription runs as a task on the run time (downloading the
// dictation model first when it is missing) and reports back by message; the
// completion stores the history row and the meeting mark and shows the text.
#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <limits>
#include <boost/asio/io_context.hpp>

#include "corvane/dictation/controller.hpp"
#include "corvane/recording/engine.hpp"
#include "corvane/shell/runtime.hpp"
#include "corvane/shell/state.hpp"
#include "qarn_core/repo/dictation.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_dictation/text.hpp"
#include "qarn_log/log.hpp"
#include "qarn_log/panic.hpp"
#include "qarn_support/saturating.hpp"
#include "qarn_support/text.hpp"

namespace corvane::dictation::controller {

namespace fs = std::filesystem;
using qarn_dictation::clip::Dictated;
using TakeResult = std::variant<Dictated, std::string>;

namespace {

constexpr std::string_view kSpeakerModels[] = {"pyannote-seg-3.0", "titanet-large"};

void ignore_progress(std::string_view, float) {}

bool is_no_fetch(const qarn_engine_proto::Error& error) {
  return error.kind() == qarn_engine_proto::Error::Kind::Engine && error.text() == kNoFetch;
}

qarn_core::Awaitable<TakeResult> transcribe_clip(std::shared_ptr<Shared> shared,
                                                 std::shared_ptr<const qarn_core::lexicon::Lexicon> lexicon,
                                                 std::vector<std::string> terms, fs::path audio) {
  auto ensuring = ensure_models(shared);
  auto ensured = co_await std::move(ensuring);
  if (!ensured) co_return ensured.error();
  const auto start = Clock::now();
  auto length = qarn_dictation::clip::clip_ms(audio);
  if (!length) co_return length.error().message();
  if (*length < kShortestAudioMs)
    co_return Dictated{.audio_ms = *length, .total_ms = qarn_dictation::clip::elapsed_ms(start)};
  const auto engine_start = Clock::now();
  auto transcribing = shared->warm.transcribe(audio, std::move(terms));
  auto heard = co_await std::move(transcribing);
  shared->warm.set_error(heard ? std::nullopt : std::optional<std::string>(heard.error().message()));
  shared->warm.schedule_release(shared->warm.linger());
  if (!heard) co_return heard.error().message();
  Dictated dictated;
  dictated.engine_ms = qarn_dictation::clip::elapsed_ms(engine_start);
  dictated.text = qarn_dictation::text::finish(heard->words, *lexicon);
  dictated.raw = qarn_dictation::clip::raw(heard->words);
  dictated.audio_ms = *length;
  dictated.total_ms = qarn_dictation::clip::elapsed_ms(start);
  co_return dictated;
}

// The task always ends with one Transcribed message, and the audio file
// never outlives it.
qarn_core::Awaitable<void> transcription_task(std::shared_ptr<Shared> shared,
                                              std::shared_ptr<const qarn_core::lexicon::Lexicon> lexicon,
                                              std::vector<std::string> terms, fs::path audio, std::uint64_t take) {
  auto transcribing = transcribe_clip(shared, std::move(lexicon), std::move(terms), audio);
  TakeResult result = co_await std::move(transcribing);
  std::error_code ignored;
  fs::remove(audio, ignored);
  shared->send(Msg{Msg::Transcribed{std::move(result), take}});
}

qarn_core::Awaitable<void> prewarm_task(std::shared_ptr<Shared> shared) {
  auto ensuring = ensure_models(shared);
  auto ensured = co_await std::move(ensuring);
  if (ensured) shared->warm.prewarm();
  else qarn_log::warn(kTarget, "dictation models: {}", ensured.error());
}

qarn_core::Awaitable<qarn_support::Result<void, std::string>> fetch_missing(std::shared_ptr<Shared> shared) {
  auto state = shared->app.states().get<state::AppState>();
  if (!state || !state->engine) co_return std::unexpected(std::string("the app is still starting"));
  const std::shared_ptr<qarn_engine_proto::Engine> engine = state->engine;
  const auto missing = shared->missing_models();
  const auto speakers = missing_of(shared->models_dir, {std::begin(kSpeakerModels), std::end(kSpeakerModels)});
  for (const auto& id : missing) {
    auto fetching = engine->fetch(id);
    auto fetched = co_await std::move(fetching);
    if (fetched) continue;
    if (!is_no_fetch(fetched.error()))
      co_return std::unexpected("the speech model could not be downloaded: " + fetched.error().message());
    // An engine that brings its own models prepares them instead; the
    // speaker models then wait for a meeting.
    auto preparing = engine->prepare(ignore_progress);
    auto prepared = co_await std::move(preparing);
    if (!prepared)
      co_return std::unexpected("the speech model could not be downloaded: " + prepared.error().message());
    co_return qarn_support::Result<void, std::string>{};
  }
  for (const auto& id : speakers) {
    auto fetching = engine->fetch(id);
    auto fetched = co_await std::move(fetching);
    if (fetched) continue;
    if (is_no_fetch(fetched.error())) {
      qarn_log::debug(kTarget, "the engine does not fetch, so the speaker models wait for a meeting");
      break;
    }
    qarn_log::warn(kTarget, "speaker model {} was not downloaded: {}", id, fetched.error().message());
  }
  co_return qarn_support::Result<void, std::string>{};
}

std::int64_t as_i64(std::uint64_t value) {
  return static_cast<std::int64_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::int64_t>::max()));
}

std::uint64_t ms_since(Clock::time_point from, Clock::time_point to) {
  if (to <= from) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

}  // namespace

qarn_core::Awaitable<qarn_support::Result<void, std::string>> ensure_models(std::shared_ptr<Shared> shared) {
  if (shared->model_ready()) co_return qarn_support::Result<void, std::string>{};
  auto locking = shared->fetch_lock.lock();
  auto held = co_await std::move(locking);
  if (!held) co_return std::unexpected(std::string("the model check was given up"));
  if (shared->model_ready()) co_return qarn_support::Result<void, std::string>{};
  shared->emit(StatePayload{.phase = Phase::Transcribing, .message = std::string(kGettingModel)});
  auto fetching = fetch_missing(shared);
  auto fetched = co_await std::move(fetching);
  if (!fetched) co_return fetched;
  if (!shared->model_ready()) co_return std::unexpected(std::string("the speech model is not ready"));
  co_return qarn_support::Result<void, std::string>{};
}

void Controller::prewarm() {
  boost::asio::co_spawn(runtime::context().get_executor(), prewarm_task(shared_),
                        qarn_log::report_escaped("dictation task"));
}

void Controller::stop_and_transcribe(std::uint64_t take) {
  auto stopped = stop_capture(take);
  if (!stopped) return feed(Input::Failed, take);
  const auto settings = shared_->settings();
  auto state = app_state();
  qarn_core::settings::Settings device = state ? state->settings() : qarn_core::settings::Settings{};
  pending_ = Pending{.span = std::move(stopped->second),
                     .released = world_.now(),
                     .take = take,
                     .restricted_copy = settings.output == qarn_dictation::settings::Output::Paste &&
                                        device.work_pc_mode && !settings.paste_on_work_pc};
  shared_->emit(StatePayload{.phase = Phase::Transcribing});

  for (const auto& word : settings.words) {
    const bool known = std::ranges::any_of(
        device.lexicon, [&](const std::string& entry) { return qarn_support::iequals_ascii(entry, word); });
    if (!known) device.lexicon.push_back(word);
  }
  auto lexicon = state::lexicon(device);
  boost::asio::co_spawn(runtime::context().get_executor(),
                        transcription_task(shared_, std::move(lexicon), device.lexicon, std::move(stopped->first),
                                           take),
                        qarn_log::report_escaped("dictation task"));
}

void Controller::on_transcribed(Msg::Transcribed msg) {
  const std::string* error = std::get_if<std::string>(&msg.result);
  if (!pending_ || pending_->take != msg.take) {
    if (error) qarn_log::warn(kTarget, "dictation transcribe: {}", *error);
    return feed(Input::Failed, msg.take);
  }
  if (error) {
    qarn_log::warn(kTarget, "dictation transcribe: {}", *error);
    auto taken = std::exchange(pending_, std::nullopt);
    feed(Input::Failed, msg.take);
    write_mark(*shared_, taken->span, std::nullopt);
    return finish(Phase::Error, std::nullopt, std::string(kNotTranscribed), Used::None);
  }
  auto& dictated = std::get<Dictated>(msg.result);
  if (qarn_support::trim(dictated.text).empty()) {
    auto taken = std::exchange(pending_, std::nullopt);
    feed(Input::Failed, msg.take);
    write_mark(*shared_, taken->span, std::nullopt);
    return finish(Phase::Done, std::nullopt, std::string(kNothingHeard), Used::None);
  }
  pending_->dictated = std::move(dictated);
  feed(Input::Transcribed, msg.take);
}

void Controller::on_delivered(std::uint64_t take, Used used, std::optional<std::string> app,
                              std::optional<std::string> message) {
  if (delivering_ && delivering_->first == take) delivering_.reset();
  feed(Input::Delivered, take);
  auto taken = std::exchange(pending_, std::nullopt);
  if (!taken) return;
  if (taken->take != take) {
    pending_ = std::move(taken);
    return;
  }
  if (!taken->dictated) return;
  const Dictated& dictated = *taken->dictated;
  const std::uint64_t latency_ms = ms_since(taken->released, world_.now());

  std::optional<std::string> dictation_id;
  auto state = app_state();
  if (shared_->settings().history != qarn_dictation::settings::HistoryKeep::Off && state && state->db) {
    auto stored = qarn_core::repo::DictationRepo(*state->db).insert(qarn_core::repo::NewDictation{
        .text = dictated.text,
        .app = app,
        .output = std::string(qarn_dictation::deliver::to_text(used)),
        .audio_ms = as_i64(dictated.audio_ms),
        .latency_ms = as_i64(latency_ms),
        .meeting_id = taken->span ? std::optional<std::string>(taken->span->meeting_id) : std::nullopt});
    if (stored) dictation_id = std::move(*stored);
    else qarn_log::warn(kTarget, "dictation history: {}", stored.error().message());
    prune_history(*shared_);
  }
  write_mark(*shared_, taken->span, dictation_id);

  if (!message && used == Used::Copy && taken->restricted_copy) message = std::string(kRestrictedCopy);
  qarn_log::info(kTarget, "dictation: {} ms audio, {} ms engine, {} ms release to delivered, {}", dictated.audio_ms,
                 dictated.engine_ms, latency_ms, qarn_dictation::deliver::debug_name(used));
  finish(used == Used::None ? Phase::Error : Phase::Done, preview_of(dictated.text), std::move(message), used);
}

void write_mark(const Shared& shared, const std::optional<MeetingSpan>& span,
                const std::optional<std::string>& dictation_id) {
  if (!span) return;
  auto state = shared.app.states().get<state::AppState>();
  if (!state || !state->db) return;
  const bool skip = shared.settings().skip_in_meetings;
  if (auto marked = qarn_core::repo::DictationRepo(*state->db).add_mark(span->meeting_id, span->start_ms, span->end_ms,
                                                                         skip, dictation_id);
      !marked)
    qarn_log::warn(kTarget, "dictation meeting mark: {}", marked.error().message());
}

std::string preview_of(std::string_view text) {
  // Characters are Unicode scalar values: count UTF-8 lead bytes.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars == kPreviewChars) return std::string(text.substr(0, i)) + "...";
    ++chars;
  }
  return std::string(text);
}

}  // namespace corvane::dictation::controller

namespace corvane::dictation {

void prune_history(const Shared& shared) {
  const auto keep = shared.settings().history;
  auto state = shared.app.states().get<state::AppState>();
  if (!state || !state->db) return;
  const auto age = qarn_dictation::settings::history_age(keep);
  if (!age) return;
  qarn_core::repo::DictationRepo repo(*state->db);
  qarn_core::Result<std::size_t> removed =
      keep == qarn_dictation::settings::HistoryKeep::Off
          ? repo.clear()
          : repo.prune_before(qarn_support::saturating_sub(qarn_core::now_ms(), static_cast<std::int64_t>(age->count())));
  if (!removed) qarn_log::warn(kTarget, "dictation history prune: {}", removed.error().message());
  else if (*removed > 0) qarn_log::info(kTarget, "dictation history: removed {} old item(s)", *removed);
}

}  // namespace corvane::dictation
