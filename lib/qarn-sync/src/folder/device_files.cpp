#include <algorithm>
#include <nlohmann/json.hpp>
#include "folder/relay_inner.hpp"
#include "qarn_core/library/ulid.hpp"
#include "qarn_support/files.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"
#include "qarn_sync/base64.hpp"
#include "qarn_sync/crypto.hpp"
#include "qarn_sync/folder/files.hpp"
#include "qarn_sync/folder/setup.hpp"

namespace qarn_sync::folder {
namespace {

namespace fs = std::filesystem;
using Ordered = nlohmann::ordered_json;

constexpr std::uint32_t kSealedDeviceVersion = 2;
constexpr std::string_view kDefaultDeviceName = "Orvek device";
// A device file is a small sealed record; a file far larger under its name is
// not one, and is not read into memory.
constexpr std::uint64_t kMaxDeviceFileBytes = 1024 * 1024;

// The last content of each device file that opened, for the whole process:
// a file caught half-synced still lists its device as it last was.
struct LastOpened {
  std::mutex mutex;
  std::map<std::string, std::string> bytes;
};

LastOpened& last_opened() {
  static auto* store = new LastOpened;
  return *store;
}

std::string device_associated(std::string_view group, std::string_view key) {
  return std::string(kDeviceFileLabel) + std::string(group) + ":" + std::string(key);
}

std::optional<std::string> read_text(const fs::path& path) {
  auto text = qarn_support::read_regular_file(path, {.max_bytes = kMaxDeviceFileBytes});
  if (!text) return std::nullopt;
  return std::move(*text);
}

template <class T>
std::optional<T> optional_number(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  return it->get<T>();
}

// Throws on a record of the wrong shape; the caller takes that for "none".
DeviceFile device_from_json(const nlohmann::json& object) {
  DeviceFile record;
  record.v = object.at("v").get<std::uint32_t>();
  record.device_id = object.at("device_id").get<std::string>();
  record.group = object.at("group").get<std::string>();
  record.name = object.at("name").get<std::string>();
  record.created_ms = object.at("created_ms").get<std::int64_t>();
  record.last_seen_ms = optional_number<std::int64_t>(object, "last_seen_ms");
  if (auto it = object.find("executor"); it != object.end() && !it->is_null()) record.executor = it->get<std::string>();
  if (auto it = object.find("removed"); it != object.end()) record.removed = it->get<std::vector<std::string>>();
  if (auto it = object.find("read_upto"); it != object.end() && !it->is_null())
    record.read_upto = it->get<std::map<std::string, std::int64_t>>();
  record.online_since_ms = optional_number<std::int64_t>(object, "online_since_ms");
  return record;
}

std::string device_to_json(const DeviceFile& record) {
  Ordered object = Ordered::object();
  object["v"] = record.v;
  object["device_id"] = record.device_id;
  object["group"] = record.group;
  object["name"] = record.name;
  object["created_ms"] = record.created_ms;
  object["last_seen_ms"] = record.last_seen_ms ? Ordered(*record.last_seen_ms) : Ordered(nullptr);
  object["executor"] = record.executor ? Ordered(*record.executor) : Ordered(nullptr);
  object["removed"] = record.removed;
  if (record.read_upto) {
    Ordered marks = Ordered::object();
    for (const auto& [id, seq] : *record.read_upto) marks[id] = seq;
    object["read_upto"] = std::move(marks);
  }
  if (record.online_since_ms) object["online_since_ms"] = *record.online_since_ms;
  return object.dump();
}

// The key of a file in `devices`: its first 26 characters, when they are a
// ULID and the name ends in ".json" (conflict copies add text in between).
std::optional<std::string> scanned_key(const std::string& name) {
  if (!qarn_support::ascii_lower(name).ends_with(".json") || name.size() < 26) return std::nullopt;
  // A UTF-8 continuation byte after the 26th byte splits a character.
  if (name.size() > 26 && (static_cast<unsigned char>(name[26]) & 0xC0) == 0x80) return std::nullopt;
  std::string key = qarn_support::ascii_upper(std::string_view(name).substr(0, 26));
  if (key[0] < '0' || key[0] > '7' || !qarn_core::is_ulid(key)) return std::nullopt;
  return key;
}

void add_removed(std::set<std::string>& removed, const DeviceFile& record) {
  for (const auto& id : record.removed) removed.insert(qarn_support::ascii_upper(id));
}

SyncError no_own_record() { return SyncError::config(std::string(files::kCouldNotRead)); }

bool is_device_id(std::string_view id) { return files::device_key(id).has_value(); }

}  // namespace

fs::path Inner::devices_dir() const { return dir / setup::kDevicesFolder; }

fs::path Inner::own_device_path() const { return devices_dir() / (device + ".json"); }

std::optional<DeviceFile> Inner::open_device(std::string_view bytes, std::string_view expected_key) const {
  try {
    auto outer = nlohmann::json::parse(bytes);
    if (!outer.is_object() || outer.at("v").get<std::uint32_t>() != kSealedDeviceVersion) return std::nullopt;
    if (outer.at("group").get<std::string>() != group) return std::nullopt;
    auto sealed = from_base64(outer.at("sealed").get<std::string>());
    if (!sealed) return std::nullopt;
    const std::string associated = device_associated(group, expected_key);
    auto plain = crypto::open(key, *sealed, crypto::bytes_of(associated));
    if (!plain) return std::nullopt;
    auto record = device_from_json(nlohmann::json::parse(plain->text()));
    if (record.group != group || !qarn_support::iequals_ascii(record.device_id, expected_key)) return std::nullopt;
    return record;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

std::optional<DeviceFile> Inner::read_own_file() const {
  auto bytes = read_text(own_device_path());
  if (!bytes) return std::nullopt;
  return open_device(*bytes, device);
}

Result<void> Inner::write_own(const DeviceFile& record) const {
  const std::string plain = device_to_json(record);
  const std::string associated = device_associated(group, record.device_id);
  auto sealed = crypto::seal(key, crypto::bytes_of(plain), crypto::bytes_of(associated));
  Ordered outer = Ordered::object();
  outer["v"] = kSealedDeviceVersion;
  outer["group"] = group;
  outer["sealed"] = to_base64(sealed);
  const std::string text = outer.dump();
  auto written = files::write_replace(own_device_path(), crypto::bytes_of(text));
  if (!written) return std::unexpected(files::io_error(written.error(), true));
  return {};
}

Result<DeviceFile> Inner::own_entry(std::int64_t now) {
  const auto earlier = previous_ids();
  DeviceFile record;
  if (auto found = read_own_file()) {
    record = std::move(*found);
  } else {
    record.device_id = device;
    record.group = group;
    record.name = std::string(kDefaultDeviceName);
    record.created_ms = now;
  }
  if (!options.writer) return record;
  if (options.name) record.name = *options.name;
  record.executor = options.executor;
  for (const auto& id : earlier)
    if (std::ranges::find(record.removed, id) == record.removed.end()) record.removed.push_back(id);
  const auto gap = off_gap_ms(options.touch_every);
  const bool still_online =
      record.last_seen_ms && record.online_since_ms && now - *record.last_seen_ms <= gap;
  if (!still_online) record.online_since_ms = now;
  if (record.read_upto)
    for (const auto& [id, seq] : *record.read_upto) {
      auto& mark = state.read_upto[id];
      mark = std::max(mark, seq);
    }
  if (!state.read_upto.empty()) record.read_upto = state.read_upto;
  record.last_seen_ms = now;
  QARN_CHECK(write_own(record));
  state.last_write_ms = now;
  return record;
}

void Inner::touch() {
  if (!options.writer) return;
  std::lock_guard lock(state_lock);
  if (!state.own) return;
  const std::int64_t now = setup::now_ms();
  const bool marks_missing = (!state.own->read_upto || state.own->read_upto->empty()) && !state.read_upto.empty();
  if (!marks_missing && now - state.last_write_ms < options.touch_every.count()) return;
  DeviceFile copy = *state.own;
  if (now - state.last_write_ms > off_gap_ms(options.touch_every)) copy.online_since_ms = now;
  copy.last_seen_ms = now;
  copy.read_upto = state.read_upto;
  if (!write_own(copy)) return;
  state.own = std::move(copy);
  state.last_write_ms = now;
}

std::optional<DeviceFile> Inner::own_now() const {
  std::optional<DeviceFile> record;
  {
    std::lock_guard lock(state_lock);
    record = state.own;
  }
  if (options.writer) return record;
  if (auto read = read_own_file()) record = std::move(read);
  if (record) record->executor = options.executor;
  return record;
}

Result<DeviceScan> Inner::scan_devices() const {
  DeviceScan scan;
  std::map<std::string, DeviceFile> kept;
  std::error_code error;
  fs::directory_iterator entries(devices_dir(), error);
  if (error && error != std::errc::no_such_file_or_directory) return std::unexpected(files::io_error(error, false));
  if (!error) {
    for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
      if (error) break;
      const std::string name = qarn_support::lossy_utf8(it->path().filename().string());
      auto file_key = scanned_key(name);
      if (!file_key || *file_key == device) continue;
      const std::string path = it->path().string();
      std::optional<DeviceFile> record;
      if (auto bytes = read_text(it->path())) {
        record = open_device(*bytes, *file_key);
        if (record) {
          auto& store = last_opened();
          std::lock_guard lock(store.mutex);
          store.bytes[path] = std::move(*bytes);
        }
      }
      if (!record) {
        scan.unreadable.insert(*file_key);
        std::optional<std::string> earlier;
        {
          auto& store = last_opened();
          std::lock_guard lock(store.mutex);
          if (auto found = store.bytes.find(path); found != store.bytes.end()) earlier = found->second;
        }
        if (earlier) record = open_device(*earlier, *file_key);
        if (!record) continue;
      }
      add_removed(scan.removed, *record);
      auto [slot, inserted] = kept.try_emplace(*file_key, *record);
      if (!inserted && record->last_seen_ms.value_or(0) > slot->second.last_seen_ms.value_or(0)) slot->second = *record;
    }
  }
  if (auto own = own_now()) {
    add_removed(scan.removed, *own);
    kept.insert_or_assign(device, *own);
  }
  for (auto& [file_key, record] : kept)
    if (file_key == device || !scan.removed.contains(qarn_support::ascii_upper(record.device_id))) scan.devices.push_back(std::move(record));
  std::ranges::stable_sort(scan.devices, [](const DeviceFile& a, const DeviceFile& b) {
    if (a.created_ms != b.created_ms) return a.created_ms < b.created_ms;
    return a.device_id < b.device_id;
  });
  return scan;
}

Result<Response> Inner::list_devices() const {
  auto scan = QARN_TRY(scan_devices());
  nlohmann::json list = nlohmann::json::array();
  for (const auto& record : scan.devices) {
    list.push_back({{"created_ms", record.created_ms},
                    {"device_id", record.device_id},
                    {"last_seen_ms", record.last_seen_ms ? nlohmann::json(*record.last_seen_ms) : nlohmann::json()},
                    {"name", record.name}});
  }
  return reply(200, {{"devices", std::move(list)}});
}

Result<Response> Inner::remove(std::string_view id) {
  if (!is_device_id(id)) return reply(400, {{"error", "bad device id"}});
  const std::string target = qarn_support::ascii_upper(id);
  if (target == device) return reply(400, {{"error", "this device cannot remove itself"}});
  if (!options.writer) return not_the_writer();
  std::lock_guard lock(state_lock);
  if (!state.own) return std::unexpected(no_own_record());
  if (std::ranges::find(state.own->removed, target) != state.own->removed.end()) return reply(200, {{"removed", true}});
  DeviceFile copy = *state.own;
  copy.removed.push_back(target);
  QARN_CHECK(write_own(copy));
  state.own = std::move(copy);
  return reply(200, {{"removed", true}});
}

Result<Response> Inner::rename(std::string_view id, std::string_view body) {
  if (!qarn_support::iequals_ascii(id, device))
    return reply(404, {{"error", "only this device's own name can be changed here"}});
  auto parsed = nlohmann::json::parse(body, nullptr, false);
  std::optional<std::string> checked;
  if (parsed.is_object())
    if (auto it = parsed.find("name"); it != parsed.end() && it->is_string())
      if (auto name = config::check_device_name(it->get<std::string>())) checked = std::move(*name);
  if (!checked) return reply(400, {{"error", "bad name"}});
  if (!options.writer) return not_the_writer();
  std::lock_guard lock(state_lock);
  if (!state.own) return std::unexpected(no_own_record());
  DeviceFile copy = *state.own;
  copy.name = *checked;
  QARN_CHECK(write_own(copy));
  state.own = std::move(copy);
  return reply(200, {{"device_id", device}, {"name", *checked}});
}

std::vector<std::string> Inner::previous_ids() const {
  std::vector<std::string> ids;
  if (!options.local_dir) return ids;
  const std::string prefix = "folder-" + group + "-";
  std::error_code error;
  fs::directory_iterator entries(*options.local_dir, error);
  if (error) return ids;
  for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::string name = it->path().filename().string();
    if (!qarn_support::is_valid_utf8(name) || !name.starts_with(prefix)) continue;
    const std::string rest = name.substr(prefix.size());
    const auto dot = rest.find('.');
    if (dot == std::string::npos) continue;
    const std::string suffix = rest.substr(dot + 1);
    if (suffix != "seq" && suffix != "lock") continue;
    auto id = files::device_key(std::string_view(rest).substr(0, dot));
    if (id && *id != device && qarn_core::is_ulid(*id)) ids.push_back(std::move(*id));
  }
  std::ranges::sort(ids);
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

}  // namespace qarn_sync::folder
