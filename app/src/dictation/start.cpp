#include "corvane/dictation/start.hpp"

#include <boost/asio/io_context.hpp>

#include "corvane/detect/always_on.hpp"
#include "corvane/dictation.hpp"
#include "corvane/engine.hpp"
#include "corvane/runtime.hpp"
#include "corvane/state.hpp"
#include "qarn_engine_proto/breaker.hpp"
#include "qarn_log/log.hpp"

namespace corvane::dictation {

namespace fs = std::filesystem;
using qarn_dictation::deliver::Desktop;

namespace {

// Where the desktop layer gives no delivery (a headless run): nothing can be
// typed or copied, and delivery says so.
class NoDesktop final : public Desktop {
 public:
  qarn_dictation::deliver::Focus focus() override { return {}; }
  bool trusted() override { return false; }
  bool modifiers_down() override { return false; }
  qarn_support::Result<std::uint64_t, std::string> set_text(std::string_view, bool) override {
    return std::unexpected(std::string("this desktop has no clipboard"));
  }
  qarn_support::Result<qarn_dictation::deliver::Snapshot, std::string> read_clipboard(std::size_t) override {
    return std::unexpected(std::string("this desktop has no clipboard"));
  }
  qarn_support::Result<bool, std::string> put_back(const qarn_dictation::deliver::Snapshot&,
                                                   std::optional<std::uint64_t>) override {
    return false;
  }
  qarn_support::Result<void, std::string> press_paste() override {
    return std::unexpected(std::string("this desktop takes no typed keys"));
  }
  bool wait_fetched(std::uint64_t, std::chrono::milliseconds) override { return false; }
  void sleep_for(std::chrono::milliseconds) override {}
};

}  // namespace

qarn_core::Awaitable<void> DictationHandle::release_warm_engine() {
  auto releasing = shared_->warm.release();
  co_await std::move(releasing);
}

bool DictationHandle::busy() const {
  const Phase phase = shared_->last_state().phase;
  return phase == Phase::Listening || phase == Phase::Transcribing;
}

void DictationHandle::toggle() { shared_->send(controller::Msg{controller::Msg::Toggle{}}); }

controller::Surroundings live_surroundings(App& app) {
  controller::Surroundings world;
  world.start_mic = [&app](const fs::path& wav, const std::optional<std::string>& mic)
      -> qarn_support::Result<std::unique_ptr<controller::MicCapture>, std::string> {
    auto state = app.states().get<state::AppState>();
    if (!state || !state->sound_server) return std::unexpected(std::string("the sound server is not reachable"));
    return commands::enroll::live_capture(mic, state->sound_server)(wav);
  };
  world.microphone = [&app] {
    auto state = app.states().get<state::AppState>();
    if (!state || !state->sound_server) return qarn_dictation::permission::Access::Granted;
    return qarn_dictation::permission::microphone(*state->sound_server);
  };
  world.hold_always_on = [&app](bool on) { detect::always_on::dictation_hold(app, on); };
  world.desktop = [&app]() -> std::shared_ptr<Desktop> {
    if (auto desktop = app.states().get<Desktop>()) return desktop;
    return std::make_shared<NoDesktop>();
  };
  // The cancel keys and the overlay join with the dictation shortcut.
  world.now = [] { return controller::Clock::now(); };
  return world;
}

std::shared_ptr<DictationHandle> start_with(App& app, const fs::path& data_dir, const fs::path& settings_path,
                                            controller::Surroundings surroundings,
                                            qarn_dictation::warm::StartFn start_engine) {
  auto settings = qarn_dictation::settings::DictationSettings::load(
      qarn_dictation::settings::path_beside(settings_path));
  auto executor = runtime::context().get_executor();
  auto warm = qarn_dictation::warm::WarmEngine::with_spawn(executor, std::move(start_engine), settings.keep_warm);
  warm.set_max_len(settings.max_len());

  std::shared_ptr<std::mutex> model_mutex;
  std::shared_ptr<std::string> model;
  if (auto state = app.states().get<state::AppState>(); state && state->dictation_model) {
    model_mutex = state->dictation_model_mutex;
    model = state->dictation_model;
  } else {
    model_mutex = std::make_shared<std::mutex>();
    model = std::make_shared<std::string>(kDefaultModel);
  }
  auto channel = std::make_shared<controller::Channel>();
  auto shared = std::make_shared<Shared>(app, settings_path, data_dir, std::move(warm), std::move(model_mutex),
                                         std::move(model), std::move(settings), channel, executor);
  auto handle = std::make_shared<DictationHandle>(shared);
  if (!app.states().manage<Dictation>(handle)) {
    qarn_log::warn(kTarget, "dictation was started twice; keeping the first");
    return nullptr;
  }
  prune_history(*shared);
  controller::spawn(shared, std::move(surroundings), std::move(channel));
  return handle;
}

void start(App& app, const fs::path& data_dir, const fs::path& settings_path,
           std::shared_ptr<qarn_engine_proto::Breaker> breaker) {
  auto start_engine = [&app, data_dir, breaker = std::move(breaker)]()
      -> qarn_engine_proto::Result<qarn_dictation::warm::EnginePtr> {
    // The dictation model in force when the child starts.
    std::string model(kDefaultModel);
    if (auto handle = std::dynamic_pointer_cast<DictationHandle>(app.states().get<Dictation>()))
      model = handle->shared()->model_id();
    auto command = qarn_dictation::warm::command(engine::onnx_exe(), data_dir / engine::kModelsFolder);
    engine::push_asr_model(command.args, model);
    auto started = qarn_engine_proto::ProcessEngine::start(runtime::context().get_executor(), std::move(command),
                                                           breaker);
    if (!started) return std::unexpected(std::move(started.error()));
    return qarn_dictation::warm::EnginePtr(std::move(*started));
  };
  (void)start_with(app, data_dir, settings_path, live_surroundings(app), std::move(start_engine));
}

}  // namespace corvane::dictation
