// Push over a sync folder: no server numbers the operations, so this device
// numbers its own 1, 2, 3, ... without holes and writes each push as one
// batch file in ops/<DEVICE>. The next number continues after the highest
// this device ever wrote: its batch files, or the local high-water mark
// when files have gone. Op ids find a batch written but never answered.
#include <algorithm>
#include <charconv>
#include <thread>
#include <nlohmann/json.hpp>
#include "folder/relay_inner.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/files.hpp"
#include "qarn_support/text.hpp"
#include "qarn_sync/folder/setup.hpp"

namespace qarn_sync::folder {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr std::string_view kPushLogTarget = "qarn_sync::folder";
constexpr std::size_t kMaxPushOps = 1000;
constexpr std::size_t kMaxKnownIds = 200'000;
constexpr std::size_t kSeedBatches = 8;
constexpr int kNameRaceAttempts = 32;

struct NewOp {
  std::string op_id;
  std::string blob;
};

bool is_op_id(const Json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return !text.empty() && text.size() <= 64 && std::ranges::all_of(text, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

Response refuse(std::uint16_t status, std::string_view message) { return reply(status, {{"error", message}}); }

// A signed decimal with at most one leading sign; none for anything else.
std::optional<std::int64_t> signed_decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.starts_with('+')) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

fs::path Inner::own_ops_dir() const { return dir / setup::kOpsFolder / device; }

std::int64_t Inner::high_water() const {
  if (!options.local_dir) return 0;
  const auto text = qarn_support::read_regular_file(*options.local_dir / local_file_name(group, device, ".seq"),
                                                    {.max_bytes = 64});
  if (!text) return 0;
  const auto value = signed_decimal(qarn_support::trim(*text));
  return value && *value > 0 ? *value : 0;
}

void Inner::set_high_water(std::int64_t value) const {
  if (!options.local_dir || high_water() >= value) return;
  const std::string digits = std::to_string(value);
  auto written = files::write_replace(*options.local_dir / local_file_name(group, device, ".seq"), bytes_of(digits));
  if (!written)
    qarn_log::warn(kPushLogTarget, "sync folder: the local high-water mark was not saved: {}",
                   written.error().message());
}

Result<std::vector<files::BatchName>> Inner::own_batches() const {
  std::vector<files::BatchName> names;
  std::error_code error;
  fs::directory_iterator entries(dir / setup::kOpsFolder, error);
  if (error == std::errc::no_such_file_or_directory) return names;
  if (error) return std::unexpected(files::io_error(error, false));
  for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return std::unexpected(files::io_error(error, false));
    if (files::device_key(it->path().filename().string()) != device) continue;
    std::error_code type_error;
    if (!it->is_directory(type_error) || type_error) continue;
    auto listed = files::list_batches(it->path(), names);
    if (!listed) return std::unexpected(files::io_error(listed.error(), true));
  }
  if (error) return std::unexpected(files::io_error(error, false));
  return names;
}

Result<Response> Inner::push(std::string_view body) {
  const auto parsed = Json::parse(body, nullptr, false);
  if (parsed.is_discarded()) return refuse(400, "the body is not JSON");
  const auto ops = parsed.is_object() ? parsed.find("ops") : parsed.end();
  if (!parsed.is_object() || ops == parsed.end() || !ops->is_array()) return refuse(400, "no ops");
  if (ops->size() > kMaxPushOps) return refuse(413, "too many ops in one request");
  std::vector<NewOp> asked;
  asked.reserve(ops->size());
  for (const auto& op : *ops) {
    const auto op_id = op.is_object() ? op.find("op_id") : op.end();
    const auto blob = op.is_object() ? op.find("blob") : op.end();
    if (!op.is_object() || op_id == op.end() || blob == op.end() || !is_op_id(*op_id) || !blob->is_string())
      return refuse(400, "an op is of the wrong shape");
    asked.push_back({op_id->get<std::string>(), blob->get<std::string>()});
  }

  std::lock_guard write_guard(write_state_lock);
  auto& ids = write_state.ids;
  if (ids.size() > kMaxKnownIds) {
    ids.clear();
    write_state.seeded = false;
  }
  if (!write_state.seeded) {
    // A batch written by an earlier run but never answered is among the
    // newest; a listing that fails now is tried again at the next push.
    if (auto names = own_batches()) {
      std::ranges::stable_sort(*names, std::greater<>(), &files::BatchName::last);
      if (names->size() > kSeedBatches) names->resize(kSeedBatches);
      for (const auto& name : *names)
        if (auto batch = read_batch(device, name))
          for (const auto& op : batch->ops) ids[op.op_id] = op.seq;
      write_state.seeded = true;
    }
  }

  std::vector<std::optional<std::int64_t>> seqs(asked.size());
  std::vector<const NewOp*> fresh;
  std::set<std::string_view> in_request;
  for (std::size_t i = 0; i < asked.size(); ++i) {
    if (auto known = ids.find(asked[i].op_id); known != ids.end()) {
      seqs[i] = known->second;
    } else if (in_request.insert(asked[i].op_id).second) {
      fresh.push_back(&asked[i]);
    }
  }

  if (!fresh.empty()) {
    std::error_code error;
    fs::create_directories(own_ops_dir(), error);
    if (error) return std::unexpected(files::io_error(error, true));
    auto lock = QARN_TRY(write_lock());
    files::Batch batch;
    for (int attempts = 0;; ++attempts) {
      const auto names = QARN_TRY(own_batches());
      std::int64_t base = high_water();
      for (const auto& name : names) base = std::max(base, name.last);
      batch = files::Batch{1, group, device, base + 1, base + static_cast<std::int64_t>(fresh.size()), {}};
      for (std::size_t k = 0; k < fresh.size(); ++k)
        batch.ops.push_back({batch.first + static_cast<std::int64_t>(k), fresh[k]->op_id, fresh[k]->blob});
      auto written =
          files::write_new(own_ops_dir() / files::batch_file_name(batch.first, batch.last), files::encode_batch(batch));
      if (written) break;
      // Another writer of this device id took the name: list again and
      // take the next free numbers.
      if (written.error() != std::errc::file_exists || attempts >= kNameRaceAttempts)
        return std::unexpected(files::io_error(written.error(), true));
      std::this_thread::sleep_for(std::chrono::milliseconds(attempts + 1));
    }
    set_high_water(batch.last);
    for (const auto& op : batch.ops) ids[op.op_id] = op.seq;
  }

  Json answer = Json::array();
  for (std::size_t i = 0; i < asked.size(); ++i) {
    if (!seqs[i])
      if (auto known = ids.find(asked[i].op_id); known != ids.end()) seqs[i] = known->second;
    answer.push_back(seqs[i] ? Json(*seqs[i]) : Json());
  }
  return reply(200, {{"seqs", std::move(answer)}});
}

}  // namespace qarn_sync::folder
