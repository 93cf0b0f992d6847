// The page's recording commands: start, stop and the current status, each running its body on the blocking pool
// against the one recorder.
#include "corvane/commands/recording.hpp"

#include "corvane/bridge/blocking.hpp"
#include "corvane/shell/state.hpp"
#include "qarn_log/log.hpp"

namespace corvane::commands::recording {

recorder::Source source_from(const std::optional<std::string>& text) {
  if (!text) return recorder::Source::unknown;
  auto parsed = qarn_core::repo::parse_source(*text);
  return parsed ? *parsed : recorder::Source::unknown;
}

Reply start(recorder::Recorder& rec, const std::optional<std::string>& source) {
  auto outcome = rec.start_tracked(source_from(source));
  if (outcome.kind == recorder::StartOutcome::Kind::Refused) return std::unexpected(std::move(outcome.text));
  return json_string(outcome.text);
}

Reply stop(recorder::Recorder& rec, std::chrono::milliseconds wait) {
  auto stopped = rec.stop();
  if (!rec.wait_idle(wait)) qarn_log::warn(kTarget, "stop_recording: the stop in flight did not finish in time");
  if (!stopped) return std::unexpected(std::move(stopped.error()));
  return json_null();
}

Reply status(recorder::Recorder& rec) { return recorder::to_json(rec.status()); }

namespace {

// Runs `body` with the recorder on the blocking pool. Each command names its
// body before the co_await (g++ 12 destroys a temporary inside one twice).
template <class Body>
qarn_core::Awaitable<Reply> with_recorder(Call call, Body body) {
  auto app_state = call.state<state::AppState>();
  if (!app_state) co_return std::unexpected(app_state.error());
  auto work = [rec = (*app_state)->recorder, body]() -> Reply { return body(*rec); };
  co_return co_await blocking(std::move(work));
}

qarn_core::Awaitable<Reply> start_recording(Call call) {
  auto text = call.string_arg("source");
  std::optional<std::string> source;
  if (text) source = std::move(*text);
  auto body = [source](recorder::Recorder& rec) { return start(rec, source); };
  co_return co_await with_recorder(std::move(call), std::move(body));
}

qarn_core::Awaitable<Reply> stop_recording(Call call) {
  auto body = [](recorder::Recorder& rec) { return stop(rec); };
  co_return co_await with_recorder(std::move(call), std::move(body));
}

qarn_core::Awaitable<Reply> recording_status(Call call) {
  auto body = [](recorder::Recorder& rec) { return status(rec); };
  co_return co_await with_recorder(std::move(call), std::move(body));
}

}  // namespace

std::vector<Command> commands() {
  return {
      {.name = "start_recording", .mode = Mode::Async, .async = start_recording},
      {.name = "stop_recording", .mode = Mode::Async, .async = stop_recording},
      {.name = "recording_status", .mode = Mode::Async, .async = recording_status},
  };
}

}  // namespace corvane::commands::recording
