#include "qarn_core/pipeline/gpu_wait.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "qarn_core/pipeline/blocking.hpp"
#include "qarn_engine_proto/error.hpp"
#include "qarn_log/log.hpp"
#include "pipeline/log_target.hpp"

namespace qarn_core::pipeline::select {
namespace {
}

gpu_guard::GpuStatus SystemGpuProbe::check() { return gpu_guard::Busy{gpu_guard::NoGpu{}}; }

Awaitable<void> SystemClock::sleep(std::chrono::nanoseconds duration) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, duration);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

Awaitable<bool> detail::choose_boxed(std::shared_ptr<GpuProbe> probe, std::shared_ptr<Clock> clock,
                                     std::shared_ptr<WaitCallback> on_wait, settings::EngineChoice choice,
                                     bool has_gpu_engine) {
  using settings::EngineChoice;
  if (choice == EngineChoice::Onnx || !has_gpu_engine) co_return false;
  const auto start = clock->elapsed();
  for (;;) {
    auto probe_once = [probe]() { return probe->check(); };
    auto probed = co_await blocking(probe_once);
    // A probe that cannot run counts as no usable card.
    gpu_guard::GpuStatus status = probed ? std::move(*probed) : gpu_guard::GpuStatus{gpu_guard::Busy{gpu_guard::NoGpu{}}};
    const auto waited = std::max(clock->elapsed() - start, std::chrono::nanoseconds::zero());
    if (std::holds_alternative<gpu_guard::Free>(status)) co_return true;
    if (waited >= kGiveUpAfter) {
      qarn_log::info(kLogTarget, "GPU still busy after {} ({}); using the CPU engine",
                     qarn_engine_proto::format_duration(waited), gpu_guard::debug_text(status));
      co_return false;
    }
    const auto& busy = std::get<gpu_guard::Busy>(status);
    if (std::holds_alternative<gpu_guard::NoGpu>(busy.reason) && choice == EngineChoice::Auto) co_return false;
    if (*on_wait) (*on_wait)(waited, status);
    co_await clock->sleep(kProbeInterval);
  }
}

}  // namespace qarn_core::pipeline::select
