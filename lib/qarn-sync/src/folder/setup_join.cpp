// Joining a sync group with its recovery code, reading the group file and
// the sealed files with their cloud drives' conflict copies.
#include <sodium.h>

#include <algorithm>

#include "folder/setup_labels.hpp"
#include "qarn_core/library/atomic_file.hpp"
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

// The system error of a failed read; a read error without one counts as
// unreadable.
std::error_code read_error_code(const qarn_core::Error& error) {
  const auto code = error.io_code();
  return code ? code : std::make_error_code(std::errc::io_error);
}

Result<std::optional<std::string>> read_if_there(const fs::path& path) {
  auto text = qarn_core::read_file(path);
  if (text) return std::optional<std::string>(std::move(*text));
  const auto code = read_error_code(text.error());
  if (code == std::errc::no_such_file_or_directory) return std::optional<std::string>();
  return std::unexpected(files::io_error(code, false));
}

}  // namespace

bool is_sealed_copy(std::string_view entry, std::string_view name) {
  const auto dot = name.find('.');
  const std::string_view stem = name.substr(0, dot);
  const std::string extension = dot == std::string_view::npos ? "." : "." + std::string(name.substr(dot + 1));
  const std::string lower = qarn_support::ascii_lower(qarn_support::lossy_utf8(entry));
  return lower != name && lower.size() > name.size() && lower.starts_with(stem) && lower.ends_with(extension) &&
         !lower.starts_with('.');
}

Result<std::vector<fs::path>> sealed_candidates(const fs::path& root, std::string_view name) {
  std::vector<fs::path> candidates{root / name};
  std::error_code error;
  fs::directory_iterator entries(root, error);
  if (error == std::errc::no_such_file_or_directory) return candidates;
  if (error) return std::unexpected(files::io_error(error, false));
  std::vector<fs::path> copies;
  for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    if (is_sealed_copy(it->path().filename().string(), name)) copies.push_back(it->path());
  }
  std::sort(copies.begin(), copies.end());
  candidates.insert(candidates.end(), copies.begin(), copies.end());
  return candidates;
}

Result<std::optional<GroupFile>> read_group(const fs::path& root) {
  const auto text = QARN_TRY(read_if_there(root / kGroupFile));
  if (!text) return std::optional<GroupFile>();
  auto group = read_group_file(*text);
  if (!group || group->format != kFormat || !qarn_core::is_ulid(group->group_id))
    return std::unexpected(setup_error(files::kCouldNotRead));
  return std::optional<GroupFile>(std::move(*group));
}

Result<qarn_core::Key> open_key_file(const fs::path& path, std::string_view group_id, std::string_view code) {
  const auto text = QARN_TRY(read_if_there(path));
  if (!text) return std::unexpected(setup_error(kNotFinishedArriving));
  const auto file = read_key_file(*text);
  if (!file) return std::unexpected(setup_error(kNotFinishedArriving));
  if (file->v != 1 || file->kdf.m_kib != pairing::kMemoryKib || file->kdf.t != pairing::kPasses ||
      file->kdf.p != pairing::kLanes)
    return std::unexpected(setup_error(kNewerVersion));
  const auto salt = from_base64(file->salt);
  const auto sealed = from_base64(file->sealed);
  if (!salt || !sealed) return std::unexpected(setup_error(kNewerVersion));
  auto derived = derive(code, *salt);
  if (!derived) return std::unexpected(setup_error(kNewerVersion));
  const std::string associated = key_file_associated(group_id);
  auto plain = crypto::open(*derived, *sealed, crypto::bytes_of(associated));
  if (!plain) return std::unexpected(setup_error(kCodeDoesNotOpen));
  if (plain->bytes().size() != qarn_core::kKeyBytes) return std::unexpected(setup_error(kNewerVersion));
  return qarn_core::Key(plain->bytes().first<qarn_core::kKeyBytes>());
}

Result<qarn_core::Secret> open_recovery_file(const fs::path& path, std::string_view group_id,
                                             const qarn_core::Key& sync_key) {
  auto text = qarn_core::read_file(path);
  if (!text) return std::unexpected(files::io_error(read_error_code(text.error()), false));
  const auto file = read_recovery_file(*text);
  if (!file) return std::unexpected(setup_error(kNewerVersion));
  const auto sealed = from_base64(file->sealed);
  if (!sealed) return std::unexpected(setup_error(kNewerVersion));
  const std::string associated = recovery_file_associated(group_id);
  auto plain = crypto::open(sync_key, *sealed, crypto::bytes_of(associated));
  if (!plain || !qarn_support::is_valid_utf8(plain->text())) return std::unexpected(setup_error(kNewerVersion));
  return std::move(*plain);
}

Result<qarn_core::Secret> recovery_code(const fs::path& root, std::string_view group_id,
                                        const qarn_core::Key& sync_key) {
  const auto candidates = QARN_TRY(sealed_candidates(root, kRecoveryFile));
  std::optional<SyncError> first_error;
  for (const auto& candidate : candidates) {
    auto code = open_recovery_file(candidate, group_id, sync_key);
    if (code) return std::move(*code);
    if (!first_error) first_error = code.error();
  }
  return std::unexpected(first_error ? *first_error : setup_error(kNewerVersion));
}

Result<Joined> join(const fs::path& picked, std::string_view typed_code) {
  std::error_code error;
  if (!fs::is_directory(picked, error)) return std::unexpected(setup_error(kFolderNotFound));
  auto words = pairing::split_code(typed_code);
  const auto& list = pairing::wordlist();
  const bool all_listed = std::all_of(words.begin(), words.end(), [&](const std::string& word) {
    return std::find(list.begin(), list.end(), word) != list.end();
  });
  const bool eight = words.size() == kRecoveryCodeWords && all_listed;
  std::string code;
  for (auto& word : words) {
    if (eight) {
      if (!code.empty()) code.push_back(' ');
      code += word;
    }
    sodium_memzero(word.data(), word.size());
  }
  // The code's only copy from here on, wiped on every way out.
  const qarn_core::Secret held(code);
  sodium_memzero(code.data(), code.size());
  if (!eight) return std::unexpected(setup_error(kEightWords));

  const fs::path root = root_of(picked);
  const auto group = QARN_TRY(read_group(root));
  if (!group) return std::unexpected(setup_error(kNoGroupYet));
  const auto candidates = QARN_TRY(sealed_candidates(root, kKeyFile));
  std::optional<SyncError> first_error;
  for (const auto& candidate : candidates) {
    auto key = open_key_file(candidate, group->group_id, held.text());
    if (key) return Joined{root, group->group_id, std::move(*key)};
    if (!first_error) first_error = key.error();
  }
  return std::unexpected(first_error ? *first_error : setup_error(kNotFinishedArriving));
}

}  // namespace qarn_sync::folder::setup
