// The engine self-check: a diagnostic engine of its own, asked "hello" every two seconds, its answers logged.
#include "corvane/shell/selfcheck.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdlib>
#include <string>

#include "corvane/recording/engine.hpp"
#include "corvane/shell/runtime.hpp"
#include "qarn_core/library/paths.hpp"
#include "qarn_log/log.hpp"

namespace corvane::selfcheck {

namespace asio = boost::asio;
namespace qep = qarn_engine_proto;

bool switched_on(std::optional<std::string_view> switch_value, bool data_dir_overridden) {
  return switch_value == "1" && data_dir_overridden;
}

qep::Awaitable<void> probe(std::shared_ptr<qep::Engine> engine, Pause pause) {
  co_await pause(kFirstWait);
  std::optional<std::string> last;
  for (int i = 0; i < kProbes; ++i) {
    auto answer = co_await engine->hello();
    std::string message =
        answer ? std::string("self-check: engine answered") : "self-check: engine refused: " + answer.error().message();
    if (message != last) {
      qarn_log::info(kTarget, "{}", message);
      last = std::move(message);
    }
    co_await pause(kProbeInterval);
  }
  // Ends the probe's child; a failure to do so changes nothing for the app.
  auto released = co_await engine->release();
  (void)released;
}

namespace {

qep::Awaitable<void> timer_pause(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace

void start(const std::filesystem::path& data_dir, std::shared_ptr<qep::Breaker> breaker) {
  const char* value = std::getenv(kSwitchEnv.data());
  if (!switched_on(value ? std::optional<std::string_view>(value) : std::nullopt,
                   qarn_core::paths::data_dir_override().has_value()))
    return;
  qarn_log::info(kTarget, "self-check: engine probe on");
  auto engine = std::make_shared<engine::LazyEngine>(
      engine::onnx_command(engine::onnx_exe(), data_dir / engine::kModelsFolder), std::move(breaker));
  asio::co_spawn(runtime::context(), probe(std::move(engine), timer_pause), asio::detached);
}

}  // namespace corvane::selfcheck
