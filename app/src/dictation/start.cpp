// Dictation's start with the desktop program: the back-end start calls `start` once, after the app's own global hot
// key and before the database change poller.
#include "corvane/dictation/start.hpp"

#include <boost/asio/io_context.hpp>
#include <future>

#include "corvane/detect/always_on.hpp"
#include "corvane/dictation/dictation.hpp"
#include "corvane/dictation/overlay.hpp"
#include "corvane/dictation/shortcut.hpp"
#include "corvane/recording/engine.hpp"
#include "corvane/shell/runtime.hpp"
#include "corvane/shell/state.hpp"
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

// The global-shortcut registry is driven on the main thread; the controller
// waits there for its answer, at most a short while (the main thread may be
// on its way out).
qarn_support::Result<void, std::string> on_main_waiting(App& app,
                                                        std::function<qarn_support::Result<void, std::string>()> work) {
  auto answer = std::make_shared<std::promise<qarn_support::Result<void, std::string>>>();
  auto future = answer->get_future();
  app.run_on_main_thread([answer, work = std::move(work)] { answer->set_value(work()); });
  if (future.wait_for(std::chrono::seconds(2)) != std::future_status::ready)
    return std::unexpected(std::string("the main thread did not answer"));
  return future.get();
}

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
    return mic_capture::live_capture(mic, state->sound_server)(wav);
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
  world.register_key = [&app](const std::string& key, std::function<void()> on_down) {
    return on_main_waiting(app, [&app, key, on_down = std::move(on_down)] { return on_key_down(app, key, on_down); });
  };
  world.unregister_key = [&app](const std::string& key) {
    return on_main_waiting(app, [&app, key] { return unregister_chord(app, key); });
  };
  world.show_overlay = [&app] { overlay::show(app); };
  world.hide_overlay = [&app] { overlay::hide(app); };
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
  controller::spawn(shared, std::move(surroundings), std::move(channel));
  if (auto created = overlay::create(app); !created)
    qarn_log::warn(kTarget, "cannot create the dictation overlay: {}", created.error());
  if (shared->settings().enabled) register_at_start(shared);
  prune_history(*shared);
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
