// Downloading a model: the checks, one speech-engine child of the
// download's own asked to fetch the model, its progress file turned into
// "models://progress" events, and the outcome judged by the model's
// completion marker. The engine downloads, verifies and unpacks; this side
// never touches the network.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <limits>
#include <mutex>

#include "corvane/bridge/blocking.hpp"
#include "corvane/commands/models.hpp"
#include "corvane/recording/disk.hpp"
#include "corvane/recording/engine.hpp"
#include "corvane/shell/runtime.hpp"
#include "corvane/shell/state.hpp"
#include "qarn_core/models/choices.hpp"
#include "qarn_core/text/text.hpp"
#include "qarn_engine_proto/client.hpp"
#include "qarn_support/saturating.hpp"
#include "qarn_engine_proto/model_files.hpp"
#include "qarn_engine_proto/model_pins.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/race_operators.hpp"

namespace corvane::commands::models {
namespace {

namespace asio = boost::asio;
namespace catalog = qarn_core::models::catalog;
namespace fs = std::filesystem;
namespace qep = qarn_engine_proto;
using qarn_core::models::overview::ProgressState;

constexpr auto kProgressEvery = std::chrono::milliseconds(500);
// Room for unpacking beside the download: twice its size and 1 GiB more.
constexpr std::uint64_t kUnpackReserve = 1'073'741'824;

constexpr std::string_view kRestricted =
    "In Restricted mode you cannot download a model here. Orvek still downloads a model that a meeting or "
    "dictation needs and does not have yet. To download one here, turn off Restricted mode in Settings, General, "
    "Advanced.";
constexpr std::string_view kNotOurs = "Orvek does not download {}; it comes with the GPU engine or your own AI server.";
constexpr std::string_view kUnknown = "Orvek cannot download that model.";
constexpr std::string_view kAlreadyDownloading = "{} is already downloading.";
constexpr std::string_view kAlreadyDownloaded = "{} is already downloaded.";
constexpr std::string_view kNoRoom = "{} needs {} free on this disk to download and unpack, and only {} is free.";
constexpr std::string_view kNoChecksum =
    "{} cannot be downloaded by this version of Orvek, because its checksum is not recorded yet.";
constexpr std::string_view kNotVerified = "{} was downloaded but could not be verified. Try again.";
constexpr std::string_view kDownloadFailed = "{} could not be downloaded. Check the internet connection and try again.";

std::string named(std::string_view sentence, std::string_view name) {
  return fmt::format(fmt::runtime(sentence), name);
}

// The last fraction the watcher read, for a failure's final event.
struct LastFraction {
  std::mutex mutex;
  double value = 0.0;
};

// Every 500 ms, the progress file as an event; ends when the download's
// fetch has ended (it is cancelled then, in its wait).
qarn_core::Awaitable<void> watch_progress(App& app, fs::path models_dir, std::string id,
                                          std::shared_ptr<LastFraction> last) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    timer.expires_after(kProgressEvery);
    auto [waited] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    if (waited) co_return;
    const auto progress = qep::model_files::read_progress(models_dir, id);
    if (!progress) continue;
    const double fraction = static_cast<double>(progress->first) / static_cast<double>(progress->second);
    {
      std::lock_guard lock(last->mutex);
      last->value = fraction;
    }
    emit(app, {.id = id, .fraction = std::min(fraction, 1.0), .state = ProgressState::Downloading});
  }
}

// The final event of a download, from the fetch's outcome and the marker.
ModelProgress judged(const qep::Result<void>& outcome, bool installed, const DownloadTarget& target,
                     double last_fraction) {
  if (outcome && installed) {
    qarn_log::info(kTarget, "model {} downloaded", target.id);
    return {.id = target.id, .fraction = 1.0, .state = ProgressState::Installed};
  }
  ModelProgress failed{
      .id = target.id, .fraction = std::clamp(last_fraction, 0.0, 1.0), .state = ProgressState::Failed};
  if (outcome) {
    qarn_log::warn(kTarget, "model {} fetched but its marker does not verify", target.id);
    failed.error = named(kNotVerified, target.name);
  } else {
    qarn_log::warn(kTarget, "model {} download failed: {}", target.id, outcome.error().message());
    failed.error = failure_message(target.name, outcome.error());
  }
  return failed;
}

}  // namespace

Answered<DownloadTarget> download_checks(bool restricted, std::string_view id) {
  if (restricted) return std::unexpected(std::string(kRestricted));
  id = qarn_core::trim(id);
  if (const catalog::Model* model = catalog::find(id)) {
    const auto* download = std::get_if<catalog::EngineDownload>(&model->delivery);
    if (download == nullptr) return std::unexpected(named(kNotOurs, model->name));
    return DownloadTarget{.id = std::string(model->id),
                          .name = std::string(model->name),
                          .size_bytes = download->size_bytes,
                          .sha256 = std::string(download->sha256)};
  }
  if (const catalog::Pinned* pinned = catalog::find_pinned(id))
    return DownloadTarget{.id = std::string(pinned->id),
                          .name = std::string(pinned->name),
                          .size_bytes = pinned->size_bytes,
                          .sha256 = std::string(pinned->sha256)};
  return std::unexpected(std::string(kUnknown));
}

std::optional<std::string> download_refusal(const DownloadTarget& target, bool installed, bool downloading,
                                            std::optional<std::uint64_t> free_bytes) {
  if (downloading) return named(kAlreadyDownloading, target.name);
  if (installed) return named(kAlreadyDownloaded, target.name);
  if (!free_bytes) return std::nullopt;  // an unreadable free space never refuses
  const std::uint64_t needed =
      qarn_support::saturating_add(qarn_support::saturating_add(target.size_bytes, target.size_bytes), kUnpackReserve);
  if (*free_bytes >= needed) return std::nullopt;
  using qarn_core::models::overview::size_text;
  return fmt::format(fmt::runtime(kNoRoom), target.name, size_text(needed), size_text(*free_bytes));
}

std::optional<std::string> checksum_refusal(const DownloadTarget& target) {
  if (!qep::model_pins::is_placeholder(target.sha256)) return std::nullopt;
  return named(kNoChecksum, target.name);
}

std::string failure_message(std::string_view name, const qep::Error& error) {
  if (error.kind() == qep::Error::Kind::BreakerOpen) return error.message();
  return named(kDownloadFailed, name);
}

void emit(App& app, const ModelProgress& progress) {
  auto payload = qarn_core::models::overview::to_json(progress);
  if (!payload) {
    qarn_log::debug(kTarget, "emit {}: {}", kProgressEvent, payload.error().message());
    return;
  }
  if (auto sent = app.emit(kProgressEvent, *payload); !sent)
    qarn_log::debug(kTarget, "emit {}: {}", kProgressEvent, sent.error());
}

qarn_core::Awaitable<qep::Result<void>> fetch_once(qep::EngineCommand command, std::shared_ptr<qep::Breaker> breaker,
                                                   std::string id) {
  auto executor = co_await asio::this_coro::executor;
  auto started = breaker ? qep::ProcessEngine::spawn_with_breaker(executor, std::move(command), std::move(breaker))
                         : qep::ProcessEngine::spawn(executor, std::move(command));
  if (!started) co_return std::unexpected(std::move(started).error());
  const std::shared_ptr<qep::ProcessEngine> engine = std::move(*started);
  auto fetched = co_await engine->fetch(id);
  auto stopped = co_await engine->shutdown();
  if (!stopped) qarn_log::debug(kTarget, "download engine shutdown: {}", stopped.error().message());
  co_return fetched;
}

qarn_core::Awaitable<void> run_download(App& app, qep::EngineCommand command, std::shared_ptr<qep::Breaker> breaker,
                                        Claimed claimed, fs::path models_dir, DownloadTarget target) {
  using namespace qarn_support::race_operators;
  emit(app, {.id = target.id, .fraction = 0.0, .state = ProgressState::Downloading});

  // The watcher is cancelled as soon as the fetch ends, so no progress
  // event can follow the final one.
  auto last = std::make_shared<LastFraction>();
  auto fetching = fetch_once(std::move(command), std::move(breaker), target.id);
  auto watching = watch_progress(app, models_dir, target.id, last);
  auto both = std::move(fetching) || std::move(watching);
  auto raced = co_await std::move(both);
  qep::Result<void> outcome = std::unexpected(qep::Error::cancelled());
  if (raced.index() == 0) outcome = std::get<0>(std::move(raced));

  {
    // The id leaves the registry before the outcome is judged.
    const Claimed released = std::move(claimed);
  }
  auto check = [models_dir, id = target.id] { return qarn_core::models::choices::installed(models_dir, id); };
  auto installed = co_await qarn_support::blocking(std::move(check));
  double last_fraction = 0.0;
  {
    std::lock_guard lock(last->mutex);
    last_fraction = last->value;
  }
  const ModelProgress final_progress = judged(outcome, installed && *installed, target, last_fraction);

  co_await apply(app);
  emit(app, final_progress);
}

qarn_core::Awaitable<Answered<ModelsOverview>> models_download(App& app, std::shared_ptr<state::AppState> state,
                                                               std::string id) {
  auto checked_target = download_checks(state->settings().work_pc_mode, id);
  if (!checked_target) co_return std::unexpected(std::move(checked_target.error()));
  const DownloadTarget target = std::move(*checked_target);
  const fs::path models_dir = state->data_dir / engine::kModelsFolder;

  auto check = [models_dir, target]() -> Answered<void> {
    const bool installed = qarn_core::models::choices::installed(models_dir, target.id);
    const bool downloading =
        running().contains(target.id) || progress_of(models_dir, target.id, /*running=*/false).has_value();
    std::optional<std::uint64_t> free_bytes;
    if (auto probed = disk::probe(models_dir)) free_bytes = *probed;
    if (auto refusal = download_refusal(target, installed, downloading, free_bytes))
      return std::unexpected(std::move(*refusal));
    return {};
  };
  auto checked = co_await blocking(std::move(check));
  if (!checked) co_return std::unexpected(std::move(checked.error()));
  if (auto refusal = checksum_refusal(target)) co_return std::unexpected(std::move(*refusal));

  auto claimed = claim(target.id);
  if (!claimed) co_return std::unexpected(named(kAlreadyDownloading, target.name));
  qep::EngineCommand command = state->engine->command();
  std::shared_ptr<qep::Breaker> breaker = state->breaker;
  Claimed claim_of_task = std::move(*claimed);
  fs::path task_models_dir = models_dir;
  DownloadTarget task_target = target;
  asio::co_spawn(runtime::context(),
                 run_download(app, std::move(command), std::move(breaker), std::move(claim_of_task),
                              std::move(task_models_dir), std::move(task_target)),
                 [id = target.id](std::exception_ptr failure) {
                   if (failure) qarn_log::error(kTarget, "the download task of {} ended early", id);
                 });
  co_return co_await overview_now(*state);
}

}  // namespace corvane::commands::models
