// Recordings in a sync folder: the sealed parts of each blob as files in
// blobs/<BLOB ID>/, and complete.json with the lengths and digests the
// uploader's numbers were checked against. Files written by other devices
// may arrive late or partly, so nothing counts because it exists: parts are
// counted only as regular files with a valid name, a record only when it
// reads back whole and consistent, and a part is handed out only when its
// length and digest match the record.
#include <sodium.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <array>
#include <charconv>
#include <nlohmann/json.hpp>
#include "folder/relay_inner.hpp"
#include "ops/strict_json.hpp"
#include "qarn_core/library/atomic_file.hpp"
#include "qarn_core/library/ulid.hpp"
#include "qarn_support/text.hpp"
#include "qarn_sync/folder/setup.hpp"

namespace qarn_sync::folder {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMaxPartBytes = 8'389'632;
constexpr std::uint64_t kMaxBlobBytes = 2'147'483'648;
constexpr std::uint64_t kMaxParts = 65'536;
constexpr std::string_view kCompleteFile = "complete.json";
constexpr std::string_view kPartSuffix = ".part";
constexpr std::string_view kNotArrived = "this part has not finished arriving in the sync folder";

// What complete.json records of a finished upload.
struct Complete {
  std::uint32_t v = 1;
  std::uint32_t parts = 0;
  std::uint64_t bytes = 0;
  std::string sha256;
  std::vector<std::uint64_t> part_bytes;
  std::vector<std::string> part_sha256;
  std::int64_t created_ms = 0;
  std::int64_t completed_ms = 0;
};

Response blob_refusal(std::uint16_t status, std::string_view message) { return reply(status, {{"error", message}}); }

// Upper-cased, 26 characters beginning 0 to 7, and a ULID.
std::optional<std::string> blob_id_of(std::string_view segment) {
  std::string id = qarn_support::ascii_upper(segment);
  if (id.size() != 26 || id[0] < '0' || id[0] > '7' || !qarn_core::is_ulid(id)) return std::nullopt;
  return id;
}

// One to five digits below 65,536; leading zeros allowed.
std::optional<std::uint32_t> digits_below_65536(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value >= kMaxParts) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> part_no_of(std::string_view segment) {
  if (!std::ranges::all_of(segment, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return digits_below_65536(segment);
}

struct StoredPart {
  std::uint32_t n = 0;
  std::uint64_t size = 0;
};

// Regular files named <n>.part (case aside); of two names for one number
// the smaller file counts.
FsResult<std::vector<StoredPart>> stored_parts(const fs::path& blob_dir) {
  std::map<std::uint32_t, std::uint64_t> found;
  std::error_code error;
  fs::directory_iterator entries(blob_dir, error);
  if (error) return std::unexpected(error);
  for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return std::unexpected(error);
    const std::string name = qarn_support::ascii_lower(it->path().filename().string());
    if (!std::string_view(name).ends_with(kPartSuffix)) continue;
    const auto n = part_no_of(std::string_view(name).substr(0, name.size() - kPartSuffix.size()));
    std::error_code meta_error;
    const auto status = it->symlink_status(meta_error);
    if (!n || meta_error || !fs::is_regular_file(status)) continue;
    const auto size = it->file_size(meta_error);
    if (meta_error) continue;
    auto [slot, made] = found.try_emplace(*n, size);
    if (!made) slot->second = std::min(slot->second, size);
  }
  if (error) return std::unexpected(error);
  std::vector<StoredPart> parts;
  for (const auto& [n, size] : found) parts.push_back({n, size});
  return parts;
}

// The whole file; a missing one fails with ENOENT.
FsResult<std::string> whole_blob_file(const fs::path& path) {
  auto read = qarn_core::read_file(path);
  if (!read) {
    const auto code = read.error().io_code();
    return std::unexpected(code ? code : std::make_error_code(std::errc::io_error));
  }
  return std::move(*read);
}

std::span<const std::uint8_t> blob_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string sha256_of(std::string_view bytes) {
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), blob_bytes(bytes).data(), bytes.size());
  return files::hex(digest);
}

std::optional<std::uint64_t> unsigned_of(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::int64_t> signed_of(const nlohmann::json& value) {
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(value.get<std::uint64_t>());
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

bool is_lower_hex_digest(const nlohmann::json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return text.size() == 64 &&
         std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The record when it reads back whole: all eight fields once, version 1,
// both lists as long as the count. Anything else counts as absent.
std::optional<Complete> read_complete(const fs::path& blob_dir) {
  auto text = whole_blob_file(blob_dir / kCompleteFile);
  if (!text) return std::nullopt;
  // The strict reader refuses a field given twice.
  ops::StrictJson json("complete.json", *text);
  auto value = json.read_value();
  if (!json.finish() || !value || !value->is_object()) return std::nullopt;
  const auto& object = *value;
  for (auto key : {"v", "parts", "bytes", "sha256", "part_bytes", "part_sha256", "created_ms", "completed_ms"})
    if (!object.contains(key)) return std::nullopt;
  Complete record;
  const auto v = unsigned_of(object["v"]);
  const auto parts = unsigned_of(object["parts"]);
  const auto bytes = unsigned_of(object["bytes"]);
  const auto created = signed_of(object["created_ms"]);
  const auto completed = signed_of(object["completed_ms"]);
  if (!v || *v != 1 || !parts || *parts < 1 || *parts > kMaxParts || !bytes || !created || !completed ||
      !is_lower_hex_digest(object["sha256"]) || !object["part_bytes"].is_array() || !object["part_sha256"].is_array())
    return std::nullopt;
  record.parts = static_cast<std::uint32_t>(*parts);
  record.bytes = *bytes;
  record.sha256 = object["sha256"].get<std::string>();
  record.created_ms = *created;
  record.completed_ms = *completed;
  if (object["part_bytes"].size() != *parts || object["part_sha256"].size() != *parts) return std::nullopt;
  for (const auto& size : object["part_bytes"]) {
    auto read = unsigned_of(size);
    if (!read) return std::nullopt;
    record.part_bytes.push_back(*read);
  }
  for (const auto& digest : object["part_sha256"]) {
    if (!is_lower_hex_digest(digest)) return std::nullopt;
    record.part_sha256.push_back(digest.get<std::string>());
  }
  return record;
}

std::string complete_json(const Complete& record) {
  nlohmann::ordered_json object;
  object["v"] = record.v;
  object["parts"] = record.parts;
  object["bytes"] = record.bytes;
  object["sha256"] = record.sha256;
  object["part_bytes"] = record.part_bytes;
  object["part_sha256"] = record.part_sha256;
  object["created_ms"] = record.created_ms;
  object["completed_ms"] = record.completed_ms;
  return object.dump();
}

// The folder's birth time where the file system keeps one, else its last
// change; now when neither reads or the time lies before 1970.
std::int64_t created_ms_of(const fs::path& blob_dir) {
  const std::int64_t now = setup::now_ms();
  struct statx facts {};
  if (::statx(AT_FDCWD, blob_dir.c_str(), 0, STATX_BTIME | STATX_MTIME, &facts) != 0) return now;
  const statx_timestamp* at = nullptr;
  if (facts.stx_mask & STATX_BTIME)
    at = &facts.stx_btime;
  else if (facts.stx_mask & STATX_MTIME)
    at = &facts.stx_mtime;
  if (!at || at->tv_sec < 0 || at->tv_sec > INT64_MAX / 1000 - 1) return now;
  return at->tv_sec * 1000 + at->tv_nsec / 1'000'000;
}

Result<Response> put_part(const fs::path& blob_dir, const std::string& id, std::uint32_t n, std::string_view body) {
  if (body.empty()) return blob_refusal(400, "empty part");
  if (body.size() > kMaxPartBytes) return blob_refusal(413, "the part is too large");
  std::error_code error;
  if (fs::exists(fs::symlink_status(blob_dir / kCompleteFile, error)))
    return blob_refusal(409, "the blob is already complete");
  fs::create_directories(blob_dir, error);
  if (error) return std::unexpected(files::io_error(error, true));
  auto parts = stored_parts(blob_dir);
  if (!parts) return std::unexpected(files::io_error(parts.error(), false));
  std::uint64_t others = 0;
  for (const auto& part : *parts)
    if (part.n != n) others += part.size;
  if (others + body.size() > kMaxBlobBytes) return blob_refusal(413, "the blob would be too large");
  auto written = files::write_replace(blob_dir / (std::to_string(n) + std::string(kPartSuffix)), blob_bytes(body));
  if (!written) return std::unexpected(files::io_error(written.error(), true));
  return reply(200, {{"blob_id", id}, {"part", n}, {"bytes", body.size()}});
}

Result<Response> complete(const fs::path& blob_dir, const std::string& id, std::string_view body) {
  auto asked = nlohmann::json::parse(body, nullptr, false);
  if (!asked.is_object()) asked = nlohmann::json::object();
  const auto parts = asked.contains("parts") ? unsigned_of(asked["parts"]) : std::nullopt;
  const auto bytes = asked.contains("bytes") ? unsigned_of(asked["bytes"]) : std::nullopt;
  if (!parts || !bytes || !asked.contains("sha256") || !asked["sha256"].is_string())
    return blob_refusal(400, "parts, bytes and sha256 are needed");
  const std::string sha256 = qarn_support::ascii_lower(asked["sha256"].get<std::string>());
  const nlohmann::json done = {
      {"blob_id", id}, {"state", "complete"}, {"parts", *parts}, {"bytes", *bytes}, {"sha256", sha256}};
  std::error_code error;
  if (!fs::is_directory(blob_dir, error)) return blob_refusal(404, "no such blob");
  if (auto record = read_complete(blob_dir)) {
    if (record->sha256 == sha256 && record->bytes == *bytes && record->parts == *parts) return reply(200, done);
    return blob_refusal(409, "the blob is already complete with other numbers");
  }
  auto stored = stored_parts(blob_dir);
  if (!stored) return std::unexpected(files::io_error(stored.error(), false));
  if (*parts < 1 || *parts > kMaxParts) return blob_refusal(400, "bad part count");
  std::set<std::uint32_t> present;
  for (const auto& part : *stored) present.insert(part.n);
  nlohmann::json missing = nlohmann::json::array();
  for (std::uint64_t n = 0; n < *parts; ++n)
    if (!present.contains(static_cast<std::uint32_t>(n))) missing.push_back(n);
  if (!missing.empty())
    return reply(409, {{"error", "some parts have not been uploaded"}, {"missing", std::move(missing)}});
  if (!present.empty() && *present.rbegin() >= *parts)
    return blob_refusal(409, "parts are stored beyond the count; delete the blob and upload it again");

  Complete record;
  record.parts = static_cast<std::uint32_t>(*parts);
  crypto_hash_sha256_state whole;
  crypto_hash_sha256_init(&whole);
  for (std::uint32_t n = 0; n < record.parts; ++n) {
    auto part = whole_blob_file(blob_dir / (std::to_string(n) + std::string(kPartSuffix)));
    if (!part) return std::unexpected(files::io_error(part.error(), false));
    crypto_hash_sha256_update(&whole, blob_bytes(*part).data(), part->size());
    record.bytes += part->size();
    record.part_bytes.push_back(part->size());
    record.part_sha256.push_back(sha256_of(*part));
  }
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&whole, digest.data());
  if (record.bytes != *bytes || files::hex(digest) != sha256)
    return blob_refusal(422, "bytes or sha256 do not match what is stored");
  record.sha256 = sha256;
  record.completed_ms = setup::now_ms();
  record.created_ms = created_ms_of(blob_dir);
  auto written = files::write_replace(blob_dir / kCompleteFile, blob_bytes(complete_json(record)));
  if (!written) return std::unexpected(files::io_error(written.error(), true));
  return reply(200, done);
}

Result<Response> get_part(const fs::path& blob_dir, std::uint32_t n) {
  std::error_code error;
  if (!fs::is_directory(blob_dir, error)) return blob_refusal(404, "no such blob");
  auto record = read_complete(blob_dir);
  if (!record) return blob_refusal(409, "the blob is not complete yet");
  if (n >= record->parts) return blob_refusal(404, "no such part");
  auto part = whole_blob_file(blob_dir / (std::to_string(n) + std::string(kPartSuffix)));
  if (!part) {
    if (part.error() == std::errc::no_such_file_or_directory) return blob_refusal(409, kNotArrived);
    return std::unexpected(files::io_error(part.error(), false));
  }
  // The cloud drive may still be bringing the right file.
  if (part->size() != record->part_bytes[n] || sha256_of(*part) != record->part_sha256[n])
    return blob_refusal(409, kNotArrived);
  return Response{200, std::move(*part)};
}

Result<Response> blob_facts(const fs::path& blob_dir, const std::string& id) {
  std::error_code error;
  if (!fs::is_directory(blob_dir, error)) return blob_refusal(404, "no such blob");
  auto stored = stored_parts(blob_dir);
  if (!stored) return std::unexpected(files::io_error(stored.error(), false));
  nlohmann::json listed = nlohmann::json::array();
  std::uint64_t sum = 0;
  for (const auto& part : *stored) {
    listed.push_back({{"n", part.n}, {"bytes", part.size}});
    sum += part.size;
  }
  nlohmann::json facts = {{"blob_id", id}, {"stored", std::move(listed)}, {"bytes", sum}};
  if (auto record = read_complete(blob_dir)) {
    facts["state"] = "complete";
    facts["parts"] = record->parts;
    facts["sha256"] = record->sha256;
    facts["created_ms"] = record->created_ms;
    facts["completed_ms"] = record->completed_ms;
  } else {
    facts["state"] = "uploading";
    for (auto key : {"parts", "sha256", "created_ms", "completed_ms"}) facts[key] = nullptr;
  }
  return reply(200, facts);
}

Result<Response> delete_blob(const fs::path& blob_dir) {
  std::error_code error;
  const auto status = fs::symlink_status(blob_dir, error);
  if (error || !fs::exists(status)) return reply(200, {{"deleted", false}});
  fs::remove_all(blob_dir, error);
  if (error) return std::unexpected(files::io_error(error, true));
  return reply(200, {{"deleted", true}});
}

}  // namespace

Result<Response> Inner::blobs(Method method, std::span<const std::string> segments, std::string_view body) const {
  const auto no_route = [] { return reply(404, {{"error", kNoSuchRoute}}); };
  const auto id = segments.empty() ? std::nullopt : blob_id_of(segments[0]);
  if (!id) return blob_refusal(400, "bad blob id");
  const fs::path blob_dir = dir / setup::kBlobsFolder / *id;
  const auto n = segments.size();
  const bool parts_path = n == 3 && segments[1] == "parts";
  if (method == Method::Post) return n == 2 && segments[1] == "complete" ? complete(blob_dir, *id, body) : no_route();
  if (method == Method::Put) {
    if (!parts_path) return no_route();
    const auto part = part_no_of(segments[2]);
    return part ? put_part(blob_dir, *id, *part, body) : blob_refusal(400, "bad part number");
  }
  if (n == 1) {
    if (method == Method::Get || method == Method::Head) return blob_facts(blob_dir, *id);
    if (method == Method::Delete) return delete_blob(blob_dir);
    return no_route();
  }
  if (method == Method::Get && parts_path) {
    const auto part = part_no_of(segments[2]);
    return part ? get_part(blob_dir, *part) : blob_refusal(400, "bad part number");
  }
  return no_route();
}

}  // namespace qarn_sync::folder
