// `sync_connect_cloud`: the front door of the hosted method. It checks the
// sign-in and the method in force, picks the name this device registers
// under and hands the connect itself to the library; then the sync handle
// saves and starts the finished configuration, or waits for another device
// to hand the key over.
#include "corvane/bridge/blocking.hpp"
#include "corvane/shell/sys_macos.hpp"
#include "corvane/sync/sync_cloud_connect.hpp"
#include "corvane/sync/sync_overview.hpp"
#include "corvane/sync/sync_words.hpp"
#include "qarn_support/text.hpp"
#include "qarn_sync/cloud/connect.hpp"
#include "sync/control_parts.hpp"

namespace corvane::commands::sync {
namespace {

constexpr std::uint64_t kCloudRetrySeconds = 5;

// What a connect attempt goes on with once the method in force let it.
struct CloudAttempt {
  std::optional<std::string> saved_name;
  // The change counter at the start: a later finish that finds another
  // value was overtaken by a disconnect or another method.
  std::uint64_t stamp = 0;
};

// Under the change lock: a device that syncs another way is refused, and a
// hosted connect an earlier run left half done is finished first.
SaidOr<CloudAttempt> begin_cloud_attempt(SyncHandle& handle) {
  auto change = handle.change_lock();
  handle.end_wait();
  auto in_force = qarn_sync::SyncConfig::method_in_force(*handle.db());
  if (in_force && *in_force && **in_force != qarn_sync::SyncMethod::cloud)
    return std::unexpected(std::string(kAlreadySyncs));
  handle.complete_saved();
  CloudAttempt attempt;
  {
    auto [lock, state] = handle.inner();
    attempt.stamp = state->change_counter;
  }
  auto name = qarn_sync::SyncConfig::device_name(*handle.db());
  if (name) attempt.saved_name = std::move(*name);
  return attempt;
}

// The overview probes the service again after a connect.
void forget_cloud_probe(SyncHandle& handle) {
  auto [lock, state] = handle.inner();
  state->probe_cache.reset();
}

// Saves and starts the finished configuration. The code to answer with, or
// none when another change overtook the attempt; else the sentence, with
// the key wait resumed.
qarn_core::Awaitable<SaidOr<std::optional<std::string>>> finish_cloud_connect(std::shared_ptr<SyncHandle> handle,
                                                                             std::uint64_t stamp,
                                                                             qarn_sync::cloud::Connected ready) {
  std::optional<std::string> shown;
  if (ready.show && ready.code) shown = std::string(ready.code->text());
  // The code is shown in this answer, so it is not noted for later.
  auto finish = [handle, stamp, ready = std::move(ready)]() mutable -> SaidOr<bool> {
    return handle->finish_hosted(false, 0, stamp, std::move(ready.config), std::move(ready.code), false);
  };
  auto finishing = commands::blocking(std::move(finish));
  auto finished = co_await std::move(finishing);
  if (!finished) {
    auto resuming = handle->resume_wait(finished.error(), stamp, kCloudRetrySeconds, false);
    co_await std::move(resuming);
    co_return std::unexpected(std::move(finished.error()));
  }
  if (!*finished) shown.reset();
  co_return shown;
}

// The connect itself, under the connect lock: the code to answer with, or
// the sentence.
qarn_core::Awaitable<SaidOr<std::optional<std::string>>> cloud_connect_locked(std::shared_ptr<SyncHandle> handle) {
  handle->end_wait();
  auto locking = handle->connect_lock().lock();
  auto locked = co_await std::move(locking);
  if (!locked) co_return std::unexpected(std::string(kSomethingWentWrong));
  const qarn_support::AsyncLock::Held held = std::move(*locked);

  auto begin = [handle] { return begin_cloud_attempt(*handle); };
  auto beginning = commands::blocking(std::move(begin));
  auto attempt = co_await std::move(beginning);
  if (!attempt) co_return std::unexpected(std::move(attempt.error()));
  const std::uint64_t stamp = attempt->stamp;
  std::string name = attempt->saved_name ? std::move(*attempt->saved_name) : computer_name();

  auto cloud = handle->hosted();
  if (!cloud) co_return std::unexpected(std::move(cloud.error()));
  auto connecting = qarn_sync::cloud::connect(std::move(*cloud), std::move(name));
  auto connected = co_await std::move(connecting);
  forget_cloud_probe(*handle);

  if (!connected) {
    std::string sentence = sync_error(connected.error());
    auto resuming = handle->resume_wait(sentence, stamp, kCloudRetrySeconds, lasting_refusal(connected.error()));
    co_await std::move(resuming);
    co_return std::unexpected(std::move(sentence));
  }
  if (const auto* waiting = std::get_if<qarn_sync::cloud::Waiting>(&*connected)) {
    auto resuming = handle->resume_wait(std::nullopt, stamp, waiting->poll_seconds, false);
    co_await std::move(resuming);
    co_return std::optional<std::string>();
  }
  auto finishing = finish_cloud_connect(handle, stamp, std::get<qarn_sync::cloud::Connected>(std::move(*connected)));
  co_return co_await std::move(finishing);
}

qarn_core::Awaitable<Reply> sync_connect_cloud(Call call) {
  auto handle = call.state<SyncHandle>();
  if (!handle) co_return std::unexpected(std::move(handle.error()));
  auto connecting = connect_cloud(call.app(), std::move(*handle));
  auto connected = co_await std::move(connecting);
  if (!connected) co_return std::unexpected(std::move(connected.error()));
  co_return to_json(*connected);
}

}  // namespace

std::string computer_name() {
  auto name = sys_macos::computer_name();
  if (!name || qarn_support::trim(*name).empty()) return std::string(qarn_sync::cloud::kFallbackDeviceName);
  return std::move(*name);
}

qarn_core::Awaitable<SaidOr<FolderConnected>> connect_cloud(App& app, std::shared_ptr<SyncHandle> handle) {
  auto asking = account_facts(app);
  const bool signed_in = co_await std::move(asking);
  if (!signed_in) co_return std::unexpected(std::string(kSignInFirst));
  auto connecting = cloud_connect_locked(handle);
  auto code = co_await std::move(connecting);
  if (!code) co_return std::unexpected(std::move(code.error()));
  // The account facts of the start are not asked again.
  auto building = overview(std::move(handle), signed_in);
  auto built = co_await std::move(building);
  FolderConnected connected;
  connected.overview = std::move(built);
  connected.recovery_code = std::move(*code);
  co_return connected;
}

std::vector<Command> cloud_connect_commands() {
  return {{.name = "sync_connect_cloud", .mode = Mode::Async, .async = sync_connect_cloud}};
}

}  // namespace corvane::commands::sync
