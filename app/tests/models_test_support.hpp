// What the models command tests share: an opened application state on a
// throw-away data folder, registered with a recording application handle;
// the page's commands dispatched in the process (so the shared state, the
// pipeline and the engines can be looked at); models marked as downloaded;
// and recording stand-ins for dictation and the hand-off executor.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../../lib/qarn-audio/tests/fake_device_host.hpp"
#include "app_test_support.hpp"
#include "corvane/bridge/bridge.hpp"
#include "corvane/commands/executor_handle.hpp"
#include "corvane/commands/models.hpp"
#include "corvane/dictation/dictation.hpp"
#include "corvane/entry/table.hpp"
#include "corvane/shell/runtime.hpp"
#include "corvane/shell/state.hpp"
#include "qarn_core/models/catalog.hpp"
#include "run_within.hpp"

namespace corvane::models_testing {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs the operation on the program's run time and waits for its result.
template <class T>
T on_runtime(qarn_core::Awaitable<T> operation) {
  std::promise<T> done;
  boost::asio::co_spawn(runtime::context(), std::move(operation),
                        [&done](std::exception_ptr failure, T value) {
                          if (failure) done.set_exception(failure);
                          else done.set_value(std::move(value));
                        });
  return qarn_test::get_within(done.get_future(), "an operation on the program's run time");
}

inline void on_runtime(qarn_core::Awaitable<void> operation) {
  std::promise<void> done;
  boost::asio::co_spawn(runtime::context(), std::move(operation), [&done](std::exception_ptr failure) {
    if (failure) done.set_exception(failure);
    else done.set_value();
  });
  qarn_test::get_within(done.get_future(), "an operation on the program's run time");
}

// Writes the model's completion marker with its catalog digest.
inline void mark_installed(const fs::path& models_dir, std::string_view id) {
  fs::create_directories(models_dir / id);
  testing::put(models_dir / id / ".ok", std::string(*qarn_core::models::catalog::sha256_of(id)));
}

class RecordingDictation final : public dictation::Dictation {
 public:
  explicit RecordingDictation(const testing::RecordingApp& app) : app_(app) {}
  qarn_core::Awaitable<void> release_warm_engine() override {
    events_at_release.push_back(app_.events().size());
    co_return;
  }
  bool busy() const override { return false; }
  void toggle() override {}
  // How many events had been sent at each release.
  std::vector<std::size_t> events_at_release;

 private:
  const testing::RecordingApp& app_;
};

class RecordingExecutor final : public commands::agents::ExecutorHandle {
 public:
  void poke() override { ++pokes; }
  std::atomic<int> pokes{0};
};

// The state of a fresh data folder, as the back-end start registers it.
class ModelsApp : public ::testing::Test {
 protected:
  void SetUp() override { open(); }

  void open() {
    auto opened = state::open_with_breaker(dir_.path(), nullptr, {}, nullptr,
                                           std::make_shared<qarn_audio::testing::FakeHost>());
    ASSERT_TRUE(opened) << opened.error().why;
    state_ = opened->state;
    app_.states().manage(state_);
    app_.states().manage<dictation::Dictation>(dictation_);
    app_.states().manage<commands::agents::ExecutorHandle>(executor_);
  }

  fs::path data_dir() const { return dir_.path(); }
  fs::path models_dir() const { return dir_.path() / "models"; }

  // The page's call: {"ok": bool, "value" or "error": ...}.
  json call(std::string_view command, const json& args) {
    const commands::Dispatcher dispatcher(commands::command_table());
    std::promise<commands::Answer> answered;
    EXPECT_TRUE(dispatcher.dispatch(app_, command, args.dump(),
                                    [&](commands::Answer a) { answered.set_value(std::move(a)); }));
    const commands::Answer answer = qarn_test::get_within(answered.get_future(), "a command's answer");
    const json value = json::parse(answer.json);
    return answer.ok ? json{{"ok", true}, {"value", value}} : json{{"ok", false}, {"error", value}};
  }

  // The error sentence of a call that must fail.
  std::string refused(std::string_view command, const json& args) {
    const json answer = call(command, args);
    EXPECT_FALSE(answer["ok"]) << answer.dump();
    return answer.value("error", "");
  }

  // The view a call that must succeed answers.
  json view(std::string_view command, const json& args) {
    const json answer = call(command, args);
    EXPECT_TRUE(answer["ok"]) << answer.dump();
    return answer.value("value", json());
  }

  // The option of `id` in the section of `task` of a view.
  static json option(const json& view, std::string_view task, std::string_view id) {
    for (const auto& section : view["tasks"])
      if (section["task"] == task)
        for (const auto& candidate : section["options"])
          if (candidate["id"] == id) return candidate;
    return nullptr;
  }

  static json section(const json& view, std::string_view task) {
    for (const auto& candidate : view["tasks"])
      if (candidate["task"] == task) return candidate;
    return nullptr;
  }

  // The payloads of the "models://progress" events sent so far.
  std::vector<json> progress_events() const {
    std::vector<json> out;
    for (const auto& [event, payload] : app_.events())
      if (event == commands::models::kProgressEvent) out.push_back(json::parse(payload));
    return out;
  }

  testing::TempDir dir_;
  testing::RecordingApp app_;
  std::shared_ptr<state::AppState> state_;
  std::shared_ptr<RecordingDictation> dictation_ = std::make_shared<RecordingDictation>(app_);
  std::shared_ptr<RecordingExecutor> executor_ = std::make_shared<RecordingExecutor>();
};

}  // namespace corvane::models_testing
