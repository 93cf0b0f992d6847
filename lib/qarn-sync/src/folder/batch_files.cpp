// Operation batch files: a header line with the body's length and SHA-256
// digest, then the batch as compact JSON, so that a file a cloud drive has
// only partly delivered, or delivered damaged, is never read as a batch.
#include <sodium.h>

#include <charconv>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "ops/strict_json.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"
#include "qarn_sync/folder/files.hpp"

namespace qarn_sync::folder::files {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr std::string_view kPlaceholderSuffix = ".icloud";
constexpr std::size_t kMaxNameDigits = 15;

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), bytes.data(), bytes.size());
  return hex(digest);
}

// Digits with at most one leading "+", as an unsigned 64-bit number.
std::optional<std::uint64_t> read_length(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> int64_of(const Json& value) {
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(value.get<std::uint64_t>());
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::string> string_of(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

// Every key present; unknown ones are left alone.
bool has_keys(const Json& object, std::initializer_list<std::string_view> keys) {
  if (!object.is_object()) return false;
  for (auto key : keys)
    if (!object.contains(std::string(key))) return false;
  return true;
}

std::optional<BatchOp> read_op(const Json& value) {
  if (!has_keys(value, {"seq", "op_id", "blob"})) return std::nullopt;
  auto seq = int64_of(value["seq"]);
  auto op_id = string_of(value["op_id"]);
  auto blob = string_of(value["blob"]);
  if (!seq || !op_id || !blob) return std::nullopt;
  return BatchOp{*seq, std::move(*op_id), std::move(*blob)};
}

std::optional<Batch> read_batch(std::string_view body) {
  // The strict reader refuses a key given twice, at every depth.
  ops::StrictJson json("batch", body);
  auto value = json.read_value();
  if (!json.finish() || !value) return std::nullopt;
  if (!has_keys(*value, {"v", "group", "device", "first", "last", "ops"})) return std::nullopt;
  const Json& object = *value;
  Batch batch;
  const auto v = int64_of(object["v"]);
  auto group = string_of(object["group"]);
  auto device = string_of(object["device"]);
  const auto first = int64_of(object["first"]);
  const auto last = int64_of(object["last"]);
  if (!v || *v < 0 || *v > UINT32_MAX || !group || !device || !first || !last || !object["ops"].is_array())
    return std::nullopt;
  batch.v = static_cast<std::uint32_t>(*v);
  batch.group = std::move(*group);
  batch.device = std::move(*device);
  batch.first = *first;
  batch.last = *last;
  for (const auto& element : object["ops"]) {
    auto op = read_op(element);
    if (!op) return std::nullopt;
    batch.ops.push_back(std::move(*op));
  }
  return batch;
}

// 1 to 15 digits at the front of `text`, taken off it.
std::optional<std::int64_t> take_number(std::string_view& text) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0 || digits > kMaxNameDigits) return std::nullopt;
  std::int64_t value = 0;
  std::from_chars(text.data(), text.data() + digits, value);
  text.remove_prefix(digits);
  return value;
}

}  // namespace

std::string batch_file_name(std::int64_t first, std::int64_t last) {
  return fmt::format("{}-{}{}", first, last, kBatchSuffix);
}

std::vector<std::uint8_t> encode_batch(const Batch& batch) {
  nlohmann::ordered_json ops = nlohmann::ordered_json::array();
  for (const auto& op : batch.ops) {
    nlohmann::ordered_json entry;
    entry["seq"] = op.seq;
    entry["op_id"] = op.op_id;
    entry["blob"] = op.blob;
    ops.push_back(std::move(entry));
  }
  nlohmann::ordered_json body;
  body["v"] = batch.v;
  body["group"] = batch.group;
  body["device"] = batch.device;
  body["first"] = batch.first;
  body["last"] = batch.last;
  body["ops"] = std::move(ops);
  const std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::string header = fmt::format("{} {} {}\n", kBatchMagic, text.size(), sha256_hex({data, text.size()}));
  std::vector<std::uint8_t> file(header.begin(), header.end());
  file.insert(file.end(), text.begin(), text.end());
  return file;
}

std::optional<Batch> decode_batch(std::span<const std::uint8_t> bytes, std::string_view device, std::int64_t first,
                                  std::int64_t last) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const auto line_end = text.substr(0, kMaxHeaderLine + 1).find('\n');
  if (line_end == std::string_view::npos) return std::nullopt;
  const std::string_view line = text.substr(0, line_end);
  if (!qarn_support::is_valid_utf8(line) || line.size() <= kBatchMagic.size() || !line.starts_with(kBatchMagic) ||
      line[kBatchMagic.size()] != ' ')
    return std::nullopt;
  const std::string_view rest = line.substr(kBatchMagic.size() + 1);
  const auto space = rest.find(' ');
  if (space == std::string_view::npos || space == 0) return std::nullopt;
  const auto length = read_length(rest.substr(0, space));
  const std::string_view body = text.substr(line_end + 1);
  if (!length || body.size() != *length) return std::nullopt;
  if (rest.substr(space + 1) != sha256_hex(bytes.subspan(line_end + 1))) return std::nullopt;
  auto batch = read_batch(body);
  if (!batch || batch->v != 1 || !qarn_support::iequals_ascii(batch->device, device) || batch->first != first || batch->last != last)
    return std::nullopt;
  // Wide enough that no subtraction of 64-bit numbers overflows.
  const auto count = static_cast<__int128>(batch->last) - batch->first + 1;
  if (count < 0 || count != static_cast<__int128>(batch->ops.size())) return std::nullopt;
  for (std::size_t k = 0; k < batch->ops.size(); ++k) {
    const auto& op = batch->ops[k];
    if (op.seq != batch->first + static_cast<std::int64_t>(k) || op.op_id.empty() || op.op_id.size() > 64)
      return std::nullopt;
  }
  return batch;
}

FsResult<void> list_batches(const fs::path& folder, std::vector<BatchName>& list) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return std::unexpected(error);
  for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::string raw = it->path().filename().string();
    if (!qarn_support::is_valid_utf8(raw)) continue;
    std::string_view name = raw;
    BatchName found;
    if (name.size() >= 8 && name.starts_with('.') && name.ends_with(kPlaceholderSuffix)) {
      name = name.substr(1, name.size() - 1 - kPlaceholderSuffix.size());
      found.placeholder = true;
    }
    const std::string lower = qarn_support::ascii_lower(name);
    if (!std::string_view(lower).ends_with(kBatchSuffix) || lower.size() == kBatchSuffix.size()) continue;
    std::string_view stem = std::string_view(lower).substr(0, lower.size() - kBatchSuffix.size());
    const auto first = take_number(stem);
    if (!first || !stem.starts_with('-')) continue;
    stem.remove_prefix(1);
    const auto last = take_number(stem);
    if (!last || *first < 1 || *last < *first) continue;
    found.exact = stem.empty();
    found.first = *first;
    found.last = *last;
    found.path = it->path();
    std::error_code meta_error;
    const auto status = it->status(meta_error);
    if (!meta_error && fs::is_directory(status)) continue;
    if (!meta_error) {
      const auto size = it->file_size(meta_error);
      if (!meta_error) found.size = size;
      const auto modified = it->last_write_time(meta_error);
      if (!meta_error)
        found.modified = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            std::chrono::file_clock::to_sys(modified));
    }
    list.push_back(std::move(found));
  }
  return {};
}

}  // namespace qarn_sync::folder::files
