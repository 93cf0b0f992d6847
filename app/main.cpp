// `corvane`: the desktop program, and with "mcp" the headless MCP server.
// The start modes are decided before anything of the desktop exists, so
// `corvane mcp` and `corvane --after-update` run without a display.
#include <pthread.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "corvane/bridge/bridge.hpp"
#include "corvane/detect/windows.hpp"
#include "corvane/entry/table.hpp"
#include "corvane/main.hpp"
#include "corvane/platform/desktop.hpp"
#include "corvane/platform/logind_lock.hpp"
#include "corvane/platform/notifications.hpp"
#include "corvane/platform/pulse_host.hpp"
#include "corvane/platform/user_idle.hpp"
#include "corvane/platform/x11_windows.hpp"
#include "corvane/shell/logger.hpp"
#include "corvane/updater/install.hpp"
#include "qarn_log/log.hpp"

const corvane::platform::Asset* web_asset(std::string_view path);

namespace {

struct Context {
  corvane::platform::DesktopConfig config;
  std::unique_ptr<corvane::commands::Dispatcher> dispatcher;
  bool failed = false;
};

void* build_context(void* out) {
  auto* context = static_cast<Context*>(out);
  try {
    context->dispatcher = std::make_unique<corvane::commands::Dispatcher>(corvane::commands::command_table());
    auto& config = context->config;
    config.application_id = std::string(corvane::kBundleId);
    config.title = "Orvek";
    config.entry_page = "index.html";
    config.assets = web_asset;
    config.dispatcher = context->dispatcher.get();
    config.register_states = corvane::register_states;
    config.start_backend = [](corvane::App& app) {
      app.states().manage(corvane::platform::x11_top_windows());
      app.states().manage(corvane::platform::logind_screen_lock());
      corvane::updater::sys::set_user_idle_source(corvane::platform::x11_user_idle);
      return corvane::start_backend(app, corvane::platform::pulse_host(), corvane::platform::desktop_notifier());
    };
    config.first_launch = corvane::first_launch;
    config.second_launch = corvane::second_launch;
    config.main_window_closed = corvane::main_window_closed;
    config.main_window_active = corvane::detect::windows::main_window_active;
    config.media_folder = corvane::media_folder;
  } catch (...) {
    context->failed = true;
  }
  return nullptr;
}

// The context is built on a thread of its own with a large stack, as the
// window layer's own start-up expects, and waited for.
Context build_context_on_own_thread() {
  Context context;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 8u << 20);
  pthread_t thread;
  if (pthread_create(&thread, &attributes, build_context, &context) != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::abort();
  }
  pthread_setname_np(thread, "shell context");
  pthread_attr_destroy(&attributes);
  pthread_join(thread, nullptr);
  if (context.failed) {
    std::fputs("the generated Shell `Context` panicked during creation\n", stderr);
    std::exit(101);
  }
  return context;
}

}  // namespace

int main(int argc, char** argv) {
  // Meetings, transcripts, keys and logs are the user's alone: whatever the
  // session's umask, what this program and its children create is private.
  ::umask(077);
  const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  if (auto code = corvane::run_start_mode(args)) return *code;

  Context context = build_context_on_own_thread();
  corvane::logger::start();
  qarn_log::info(corvane::kTarget, "starting {}", corvane::kVersion);
  context.config.hidden = corvane::starts_hidden(args);
  context.config.automation = corvane::accepts_automation(args, std::getenv(corvane::kAutomationEnv.data()));
  // The permission is this launch's alone: nothing the program starts (the
  // engine, a relaunch after an update) inherits it.
  ::unsetenv(corvane::kAutomationEnv.data());
  corvane::drop_inspector_environment(context.config.automation);
  const int code = corvane::platform::run_desktop(argc, argv, context.config);
  // Service threads (the run time, the poller, the ticker, the sound server's
  // callbacks) are still running: the process ends here without running
  // static destructors under them.
  std::fflush(nullptr);
  std::_Exit(code);
}
