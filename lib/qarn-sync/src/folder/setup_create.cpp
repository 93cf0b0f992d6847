// Creating a sync group in the folder the user picked, and taking a fresh
// one back when the device could not start syncing with it.
#include <sodium.h>

#include <array>
#include <chrono>

#include <fmt/core.h>

#include "code_key.hpp"
#include "folder/setup_labels.hpp"
#include "qarn_core/library/ulid.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"
#include "qarn_sync/base64.hpp"
#include "qarn_sync/crypto.hpp"
#include "qarn_sync/folder/files.hpp"
#include "qarn_sync/folder/setup.hpp"
#include "qarn_sync/pairing.hpp"

namespace qarn_sync::folder::setup {
namespace {

namespace fs = std::filesystem;

std::span<const std::uint8_t> bytes_of(const std::string& text) { return crypto::bytes_of(text); }

// Files a system or a drive puts into any folder; they do not mean that
// another device's sync files are arriving.
bool ignorable_entry(std::string_view lower_name) {
  return !lower_name.empty() &&
         (lower_name.starts_with('.') || lower_name == "thumbs.db" || lower_name == "desktop.ini");
}

// Whether "ops" or "devices" already hold another device's files.
Result<bool> holds_device_files(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error == std::errc::no_such_file_or_directory) return false;
  if (error) return std::unexpected(files::io_error(error, false));
  for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::string lower = qarn_support::ascii_lower(qarn_support::lossy_utf8(it->path().filename().string()));
    if (!ignorable_entry(lower)) return true;
  }
  return false;
}

// Anything of a group there already: its group file (even unreadable), its
// sealed files or their copies, or device files.
Result<void> refuse_existing_group(const fs::path& root) {
  auto group = read_group(root);
  std::error_code error;
  if ((group && *group) || fs::exists(fs::symlink_status(root / kGroupFile, error)))
    return std::unexpected(setup_error(kAlreadyHolds));
  for (auto name : {kKeyFile, kRecoveryFile}) {
    const auto candidates = QARN_TRY(sealed_candidates(root, name));
    for (const auto& candidate : candidates)
      if (fs::exists(fs::symlink_status(candidate, error))) return std::unexpected(setup_error(kStillArriving));
  }
  for (auto name : {kOpsFolder, kDevicesFolder})
    if (QARN_TRY(holds_device_files(root / name))) return std::unexpected(setup_error(kStillArriving));
  return {};
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// Removes one of the group's files; a file already gone is fine.
Result<void> remove_group_file(const fs::path& path) {
  std::error_code error;
  fs::remove(path, error);
  if (error && error != std::errc::no_such_file_or_directory) return std::unexpected(files::io_error(error, true));
  return {};
}

}  // namespace

fs::path root_of(const fs::path& picked) {
  fs::path last = picked.filename();
  if (last.empty()) last = picked.parent_path().filename();  // a path ending in "/"
  if (qarn_support::iequals_ascii(last.string(), kRootName)) return picked;
  return picked / kRootName;
}

qarn_core::Key new_sync_key() {
  std::array<std::uint8_t, qarn_core::kKeyBytes> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  qarn_core::Key key(bytes);
  sodium_memzero(bytes.data(), bytes.size());
  return key;
}

qarn_core::Secret new_recovery_code() {
  auto words = pairing::new_words(kRecoveryCodeWords);
  std::string code;
  for (auto& word : words) {
    if (!code.empty()) code.push_back(' ');
    code += word;
    sodium_memzero(word.data(), word.size());
  }
  qarn_core::Secret held(code);
  sodium_memzero(code.data(), code.size());
  return held;
}

Result<qarn_core::Key> derive(std::string_view code, std::span<const std::uint8_t> salt) {
  auto key = code_key::argon2id(crypto::bytes_of(code), salt, pairing::kMemoryKib, pairing::kPasses, pairing::kLanes);
  if (!key) return std::unexpected(setup_error(kNewerVersion));
  return std::move(*key);
}

Result<Created> create(const fs::path& picked, const qarn_core::Key& sync_key) {
  std::error_code error;
  if (!fs::is_directory(picked, error)) return std::unexpected(setup_error(kFolderNotFound));
  const fs::path root = root_of(picked);
  QARN_CHECK(refuse_existing_group(root));
  for (auto name : {kOpsFolder, kDevicesFolder, kBlobsFolder}) {
    fs::create_directories(root / name, error);
    if (error) return std::unexpected(files::io_error(error, true));
  }

  const std::string group_id = qarn_core::new_id();
  auto code = new_recovery_code();
  std::array<std::uint8_t, pairing::kSaltBytes> salt{};
  randombytes_buf(salt.data(), salt.size());
  const auto derived = QARN_TRY(derive(code.text(), salt));
  const std::string key_associated = key_file_associated(group_id);
  const std::string recovery_associated = recovery_file_associated(group_id);
  const std::string key_file =
      fmt::format(R"({{"v":1,"kdf":{{"m_kib":{},"t":{},"p":{}}},"salt":"{}","sealed":"{}"}})", pairing::kMemoryKib,
                  pairing::kPasses, pairing::kLanes, to_base64(salt),
                  to_base64(crypto::seal(derived, sync_key.bytes(), bytes_of(key_associated))));
  const std::string recovery_file = fmt::format(
      R"({{"v":1,"sealed":"{}"}})", to_base64(crypto::seal(sync_key, code.bytes(), bytes_of(recovery_associated))));
  const std::string group_file = write_group_file({kFormat, group_id, now_ms()});

  // The group file goes last: until it is there, other devices see files
  // still arriving, never a group they cannot open.
  struct Write {
    std::string_view name;
    const std::string& bytes;
    std::string_view taken;
  };
  const Write writes[] = {{kKeyFile, key_file, kStillArriving},
                          {kRecoveryFile, recovery_file, kStillArriving},
                          {kGroupFile, group_file, kAlreadyHolds}};
  std::vector<fs::path> written;
  for (const auto& write : writes) {
    auto done = files::write_new(root / write.name, bytes_of(write.bytes));
    if (!done) {
      for (const auto& path : written) remove_quietly(path);
      if (done.error() == std::errc::file_exists) return std::unexpected(setup_error(write.taken));
      return std::unexpected(files::io_error(done.error(), true));
    }
    written.push_back(root / write.name);
  }
  return Created{root, group_id, std::move(code)};
}

SyncConfig config(const fs::path& root, std::string_view group_id, const qarn_core::Key& sync_key) {
  SyncConfig made;
  made.method = SyncMethod::folder;
  made.relay_url = qarn_support::lossy_utf8(root.string());
  made.device_id = qarn_core::new_id();
  made.domain = std::string(group_id);
  made.key = sync_key;
  return made;
}

Result<void> unmake(const Created& created, const qarn_core::Key& sync_key) {
  auto group = read_group(created.root);
  if (!group || (*group && (*group)->group_id != created.group_id)) return {};
  QARN_CHECK(remove_group_file(created.root / kGroupFile));
  if (open_key_file(created.root / kKeyFile, created.group_id, created.recovery_code.text()))
    QARN_CHECK(remove_group_file(created.root / kKeyFile));
  if (open_recovery_file(created.root / kRecoveryFile, created.group_id, sync_key))
    QARN_CHECK(remove_group_file(created.root / kRecoveryFile));
  for (auto name : {kOpsFolder, kDevicesFolder, kBlobsFolder}) {
    std::error_code ignored;
    if (fs::is_empty(created.root / name, ignored) && !ignored) fs::remove(created.root / name, ignored);
  }
  return {};
}

std::int64_t ms_since_1970(std::chrono::system_clock::time_point at) {
  const auto since = at.time_since_epoch();
  if (since.count() < 0) return 0;
  const auto ms = std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::milli>>(since).count();
  return ms < 0 ? INT64_MAX : ms;
}

std::int64_t now_ms() { return ms_since_1970(std::chrono::system_clock::now()); }

}  // namespace qarn_sync::folder::setup
