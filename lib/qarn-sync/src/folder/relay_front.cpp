#include <algorithm>
#include <nlohmann/json.hpp>
#include "folder/relay_inner.hpp"
#include "folder/relay_wait.hpp"
#include "qarn_core/library/ulid.hpp"
#include "qarn_sync/folder/files.hpp"
#include "qarn_sync/folder/setup.hpp"

namespace qarn_sync::folder {
namespace {

namespace fs = std::filesystem;

SyncError front_error(std::string_view sentence) { return SyncError::config(std::string(sentence)); }

bool is_group_id(std::string_view group) {
  return group.size() == 26 && group[0] >= '0' && group[0] <= '7' && qarn_core::is_ulid(group);
}

nlohmann::json capabilities() {
  return {{"blobs", true},         {"invites", false},         {"long_poll", false}, {"max_blob_bytes", 2147483648LL},
          {"max_part_bytes", 8389632}, {"poll_hint_s", 30}, {"version", 2}};
}

std::vector<std::string> path_segments(std::string_view path) {
  std::vector<std::string> segments;
  std::size_t at = 0;
  while (at <= path.size()) {
    auto next = path.find('/', at);
    if (next == std::string_view::npos) next = path.size();
    if (next > at) segments.emplace_back(path.substr(at, next - at));
    at = next + 1;
  }
  return segments;
}

}  // namespace

std::string local_file_name(std::string_view group, std::string_view key, std::string_view suffix) {
  return "folder-" + std::string(group) + "-" + std::string(key) + std::string(suffix);
}

Response reply(std::uint16_t status, const nlohmann::json& value) {
  // nlohmann's object keeps its keys sorted, so the dump is in key order.
  return Response{status, value.dump()};
}

Response not_the_writer() {
  return reply(409, {{"error", "only the Orvek app changes this device's entry in a synced folder"}});
}

std::int64_t off_gap_ms(std::chrono::milliseconds every) {
  const auto gap = std::max<std::int64_t>(every.count() > INT64_MAX / 3 ? INT64_MAX : every.count() * 3, 60'000);
  return gap;
}

bool is_folder_sentence(std::string_view text) {
  static constexpr std::string_view kSentences[] = {
      files::kDriveFull,         setup::kEightWords,      files::kCouldNotRead,        kSettingsNotUsable,
      setup::kFolderNotFound,    kTookTooLong,            files::kCouldNotWrite,       files::kCannotWrite,
      setup::kCodeDoesNotOpen,   setup::kNewerVersion,    setup::kNoGroupYet,          setup::kAlreadyHolds,
      files::kFolderNotFound,    kAnotherGroup,           setup::kNotFinishedArriving, kRestricted,
      kNoLongerHolds,            setup::kStillArriving,   kChangesNeverArrived,
  };
  return std::ranges::find(kSentences, text) != std::end(kSentences) || is_stuck_from(text);
}

Result<FolderRelay> FolderRelay::make(const fs::path& dir, std::string_view group, std::string_view device,
                                      const qarn_core::Key& key, FolderOptions options) {
  auto device_key = files::device_key(device);
  if (!device_key || !is_group_id(group) || !dir.is_absolute()) return std::unexpected(front_error(kSettingsNotUsable));
  auto inner = std::make_shared<Inner>(dir, std::string(group), std::move(*device_key), key, std::move(options));
  return FolderRelay(std::move(inner));
}

Result<std::shared_ptr<Transport>> FolderRelay::open(const fs::path& dir, const SyncConfig& config,
                                                     FolderOptions options) {
  if (!config.domain) return std::unexpected(front_error(kSettingsNotUsable));
  auto relay = QARN_TRY(make(dir, *config.domain, config.device_id, config.key, std::move(options)));
  return std::make_shared<FolderRelay>(std::move(relay));
}

FolderRelay::Opener FolderRelay::opener(OptionsMaker make_options) {
  return [make_options = std::move(make_options)](const SyncConfig& config) {
    return open(fs::path(config.relay_url), config, make_options());
  };
}

std::optional<fs::path> FolderRelay::local_dir() const { return inner_->dir; }

qarn_core::Awaitable<Result<Response>> FolderRelay::send(Request request) {
  const auto wait = std::max<std::chrono::milliseconds>(request.timeout, std::chrono::seconds(1));
  const auto now = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (wait < std::chrono::steady_clock::time_point::max() - now) deadline = now + wait;
  auto shared_request = std::make_shared<const Request>(std::move(request));
  std::function<Result<Response>()> job = [inner = inner_, shared_request] { return inner->handle(*shared_request); };
  auto outcome = co_await run_with_deadline(std::move(job), deadline);
  switch (outcome.kind) {
    case JobOutcome::Kind::Done:
      co_return std::move(*outcome.result);
    case JobOutcome::Kind::TimedOut:
      co_return std::unexpected(front_error(kTookTooLong));
    case JobOutcome::Kind::NoResult:
      break;
  }
  co_return std::unexpected(front_error(files::kCouldNotRead));
}

Result<void> Inner::check_folder() const {
  std::error_code error;
  const auto status = fs::status(dir, error);
  if (error) return std::unexpected(files::io_error(error, false));
  if (!fs::is_directory(status)) return std::unexpected(front_error(files::kFolderNotFound));
  auto group_file = QARN_TRY(setup::read_group(dir));
  if (!group_file) return std::unexpected(front_error(kNoLongerHolds));
  if (group_file->group_id != group) return std::unexpected(front_error(kAnotherGroup));
  return {};
}

Result<Response> Inner::handle(const Request& request) {
  if (options.restricted && (*options.restricted)()) return std::unexpected(front_error(kRestricted));
  const std::string_view full = request.path;
  const auto question = full.find('?');
  const std::string_view path = full.substr(0, question);
  auto segments = path_segments(path);
  if (segments.empty() || segments[0] != "v1") return reply(404, {{"error", kNoSuchRoute}});
  segments.erase(segments.begin());
  if (request.method == Method::Get && segments.size() == 1) {
    if (segments[0] == "capabilities") return reply(200, capabilities());
    if (segments[0] == "health") return reply(200, {{"ok", true}});
  }
  QARN_CHECK(check_folder());
  QARN_CHECK(ready());
  auto answer = route(request, segments);
  touch();
  return answer;
}

Result<void> Inner::ready() {
  std::lock_guard lock(state_lock);
  if (state.ready) return {};
  std::error_code error;
  const fs::path ops = dir / setup::kOpsFolder / device;
  const fs::path devices = devices_dir();
  fs::create_directories(ops, error);
  if (!error) fs::create_directories(devices, error);
  if (error) return std::unexpected(files::io_error(error, true));
  files::sweep_temps(ops);
  files::sweep_temps(devices);
  auto own = QARN_TRY(own_entry(setup::now_ms()));
  state.own = std::move(own);
  state.ready = true;
  return {};
}

Result<Response> Inner::route(const Request& request, const std::vector<std::string>& segments) {
  const auto n = segments.size();
  const std::string_view body = request.body ? std::string_view(*request.body) : std::string_view();
  if (n == 1 && segments[0] == "devices") {
    if (request.method == Method::Get) return list_devices();
    if (request.method == Method::Post) return reply(404, {{"error", "a synced folder does not make device tokens"}});
  }
  if (n == 2 && segments[0] == "devices") {
    if (request.method == Method::Delete) return remove(segments[1]);
    if (request.method == Method::Patch) return rename(segments[1], body);
  }
  if (n == 1 && segments[0] == "ops") {
    if (request.method == Method::Post) return push(body);
    if (request.method == Method::Get) {
      const std::string_view full = request.path;
      const auto question = full.find('?');
      return pull(question == std::string_view::npos ? std::string_view() : full.substr(question + 1));
    }
  }
  if (n == 3 && segments[0] == "leases" && request.method == Method::Post) return lease(segments[1], segments[2]);
  if (n >= 1 && segments[0] == "blobs") return blobs(request.method, std::span(segments).subspan(1), body);
  return reply(404, {{"error", kNoSuchRoute}});
}

}  // namespace qarn_sync::folder
