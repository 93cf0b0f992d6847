// The sync folder as a relay: `FolderRelay` answers the relay requests of
// the sync client (capabilities, devices, leases, ...) from the files of a
// folder that a cloud drive keeps in step, so the client, the recordings
// transfer and the hand-off lease work unchanged over a folder. Each request
// runs on the blocking pool; the caller waits at most its time-out.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <nlohmann/json_fwd.hpp>
#include "qarn_core/keys/seal.hpp"
#include "qarn_sync/config.hpp"
#include "qarn_sync/error.hpp"
#include "qarn_sync/transport.hpp"

namespace qarn_sync::folder {

inline constexpr std::string_view kSettingsNotUsable =
    "The saved sync settings are not usable. Connect this device again.";
inline constexpr std::string_view kTookTooLong =
    "The sync folder took too long to answer. Sync tries again on its own.";
inline constexpr std::string_view kRestricted =
    "Folder sync is off while Restricted mode is on. To use it, turn off Restricted mode in Settings, General, "
    "Advanced.";
inline constexpr std::string_view kNoLongerHolds =
    "The sync folder no longer holds Orvek's sync files. Check that it is the right folder, or disconnect and "
    "connect again.";
inline constexpr std::string_view kAnotherGroup =
    "The sync folder now holds another sync group. Disconnect, then connect again with that group's recovery "
    "code.";
inline constexpr std::string_view kChangesNeverArrived =
    "Some changes from one of your devices never arrived in the sync folder. On the device whose changes are "
    "missing, choose Disconnect, then connect it again. If that device is gone for good, remove it in Devices.";

struct FolderOptions {
  std::optional<std::string> name;
  std::optional<std::string> executor;
  std::optional<std::filesystem::path> local_dir;
  std::chrono::milliseconds stuck_after{3'600'000};
  std::chrono::milliseconds touch_every{600'000};
  std::chrono::milliseconds reach_grace{21'600'000};
  std::chrono::milliseconds pull_budget{20'000};
  std::shared_ptr<const std::function<std::optional<std::string>(const std::string&)>> job_executor;
  std::shared_ptr<const std::function<bool()>> restricted;
  bool writer = false;
};

// The devices that have not taken this device's changes for long.
struct Reach {
  std::vector<std::string> device_names;
  std::int64_t since_ms = 0;
};

struct Inner;

class FolderRelay final : public Transport {
 public:
  using Opener = std::function<Result<std::shared_ptr<Transport>>(const SyncConfig&)>;
  using OptionsMaker = std::function<FolderOptions()>;

  static Result<FolderRelay> make(const std::filesystem::path& dir, std::string_view group, std::string_view device,
                                  const qarn_core::Key& key, FolderOptions options);
  static Result<std::shared_ptr<Transport>> open(const std::filesystem::path& dir, const SyncConfig& config,
                                                 FolderOptions options);
  // The folder connector of `transport::open`: the configuration's
  // `relay_url` is the folder; options are made afresh for each call.
  static Opener opener(OptionsMaker make_options);

  qarn_core::Awaitable<Result<Response>> send(Request request) override;
  std::optional<std::filesystem::path> local_dir() const override;

  // Blocking: run it off the user-interface thread.
  Result<std::optional<Reach>> reach() const;

  const std::shared_ptr<Inner>& inner() const { return inner_; }

 private:
  explicit FolderRelay(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<Inner> inner_;
};

// A reply carrying `value` written compactly, keys in alphabetical order.
Response reply(std::uint16_t status, const nlohmann::json& value);
// 409 {"error": "only the Orvek app changes this device's entry in a synced folder"}
Response not_the_writer();
// Whether `text` is the sentence that names one device whose changes never
// arrived: "Some changes from <name> never arrived in the sync folder. ...".
bool is_stuck_from(std::string_view text);
// Whether `text` is one of the folder method's fixed sentences for the user.
bool is_folder_sentence(std::string_view text);
// Three times `every`, but at least a minute, in milliseconds.
std::int64_t off_gap_ms(std::chrono::milliseconds every);

}  // namespace qarn_sync::folder
