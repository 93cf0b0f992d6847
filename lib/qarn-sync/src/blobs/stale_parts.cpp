// Partial downloads of a forgotten recording group. Forgetting runs inside a
// database transaction, which must not touch files, so it only lists the
// parts; the recordings worker removes their files later on the blocking
// pool and then clears the list.
#include <system_error>

#include <nlohmann/json.hpp>

#include "qarn_core/library/paths.hpp"
#include "qarn_sync/blobs.hpp"
#include "qarn_sync/entity_kind.hpp"
#include "qarn_sync/outbox.hpp"

namespace qarn_sync::blobs {
namespace {

constexpr std::string_view kPartSuffix = ".part";

std::vector<MeetingFile> read_stale_parts(const std::optional<std::string>& raw) {
  if (!raw) return {};
  const auto list = nlohmann::json::parse(*raw, nullptr, false);
  if (!list.is_array()) return {};
  std::vector<MeetingFile> parts;
  for (const auto& entry : list) {
    if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() || !entry[1].is_string()) return {};
    parts.emplace_back(entry[0].get<std::string>(), entry[1].get<std::string>());
  }
  return parts;
}

// Only a part whose meeting id and name pass the checks may become a path;
// anything else is dropped with the list without touching a file.
void remove_stale_part(const std::filesystem::path& data_dir, const MeetingFile& part) {
  const auto& [meeting, file] = part;
  if (!is_ulid(meeting) || !valid_file_name(file)) return;
  auto folder = qarn_core::paths::meeting_dir_in(data_dir, meeting);
  if (!folder) return;
  (void)remove_if_there(*folder / (file + std::string(kPartSuffix)));
}

}  // namespace

Result<std::vector<MeetingFile>> stale_parts_in(qarn_core::Conn& conn) {
  const auto raw = QARN_TRY(outbox::state_get(conn, keys::kStaleParts));
  return read_stale_parts(raw);
}

qarn_core::Result<std::size_t> remove_stale_parts(const qarn_core::Db& db, const std::filesystem::path& data_dir) {
  const auto raw = db.with_conn([](qarn_core::Conn& conn) { return outbox::state_get(conn, keys::kStaleParts); });
  if (!raw) return qarn_core::fail(raw.error().into_core());
  if (!*raw) return std::size_t{0};
  const auto parts = read_stale_parts(*raw);
  for (const auto& part : parts) remove_stale_part(data_dir, part);
  // Compare and delete: a forget that extended the list meanwhile wrote
  // another value, and that longer list stays for the next call.
  auto cleared = db.with_conn([&](qarn_core::Conn& conn) {
    return conn.execute("DELETE FROM sync_state WHERE key = ?1 AND value = ?2", {keys::kStaleParts, **raw});
  });
  if (!cleared) return qarn_core::fail(cleared.error());
  return parts.size();
}

qarn_core::Result<void> remove_if_there(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::remove(path, error);
  if (error && error != std::errc::no_such_file_or_directory)
    return qarn_core::fail(qarn_core::Error::io(error, path.string()));
  return {};
}

}  // namespace qarn_sync::blobs
