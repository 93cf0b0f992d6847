// Pull over a sync folder: every device folder is read from the client's
// cursor, which holds per device the last sequence number delivered. A
// cloud drive delivers files late, out of order, half written, as
// placeholders or as conflict copies, so pull waits for a missing or damaged
// file, takes in files that arrive behind the cursor, and after a long wait
// names the device whose changes never arrived.
#include <algorithm>
#include <charconv>
#include <fmt/core.h>
#include <nlohmann/json.hpp>
#include "folder/relay_inner.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"
#include "qarn_sync/folder/setup.hpp"

namespace qarn_sync::folder {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr std::uint64_t kDefaultPullLimit = 500;
constexpr std::uint64_t kMaxPullLimit = 1000;
constexpr std::string_view kStuckStart = "Some changes from ";
constexpr std::string_view kStuckNameEnd = " never arrived in the sync folder. On ";

std::string named_stuck_sentence(std::string_view name) {
  return fmt::format(
      "Some changes from {} never arrived in the sync folder. On {}, choose Disconnect, then connect it again. If "
      "{} is gone for good, remove it in Devices.",
      name, name, name);
}

// application/x-www-form-urlencoded decoding: "+" is a space, "%XX" a byte,
// a "%" without two hex digits stays as it is.
std::string form_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const int high = c == '%' && i + 2 < text.size() ? qarn_support::hex_value(text[i + 1]) : -1;
    const int low = high >= 0 ? qarn_support::hex_value(text[i + 2]) : -1;
    if (c == '+') {
      out.push_back(' ');
    } else if (low >= 0) {
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

struct PullQuery {
  std::string after;
  std::uint64_t limit = kDefaultPullLimit;
};

std::uint64_t limit_of(const std::optional<std::string>& text) {
  if (!text) return kDefaultPullLimit;
  std::string_view digits = *text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size()) return kDefaultPullLimit;
  return std::clamp<std::uint64_t>(value, 1, kMaxPullLimit);
}

// The last occurrence of each parameter counts; the client's "wait" is not
// read, since a folder never waits.
PullQuery read_query(std::string_view query) {
  PullQuery read;
  std::optional<std::string> limit;
  std::size_t at = 0;
  while (at <= query.size()) {
    auto end = query.find('&', at);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view pair = query.substr(at, end - at);
    at = end + 1;
    if (pair.empty()) continue;
    const auto equals = pair.find('=');
    const std::string key = form_decode(pair.substr(0, equals));
    std::string value = equals == std::string_view::npos ? std::string() : form_decode(pair.substr(equals + 1));
    if (key == "after") read.after = std::move(value);
    if (key == "limit") limit = std::move(value);
  }
  read.limit = limit_of(limit);
  return read;
}

// The client sends back the cursor text of the last op it took. Keys that
// name no device and values that are no position are dropped; anything that
// is no JSON object starts every device at 0.
Cursor read_cursor(const std::string& after) {
  Cursor cursor;
  const auto parsed = Json::parse(after, nullptr, false);
  if (!parsed.is_object()) return cursor;
  // Object keys come in byte order, so of two keys equal but for case the
  // later text counts.
  for (const auto& [key, value] : parsed.items()) {
    auto device_id = files::device_key(key);
    if (!device_id) continue;
    if (value.is_number_unsigned()) {
      if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) continue;
      cursor[*device_id] = static_cast<std::int64_t>(value.get<std::uint64_t>());
    } else if (value.is_number_integer()) {
      cursor[*device_id] = std::max<std::int64_t>(value.get<std::int64_t>(), 0);
    }
  }
  return cursor;
}

struct DeviceListing {
  std::vector<files::BatchName> names;
  bool unreadable = false;
};

Result<std::map<std::string, DeviceListing>> list_device_folders(const fs::path& ops_dir) {
  std::map<std::string, DeviceListing> devices;
  std::error_code error;
  fs::directory_iterator entries(ops_dir, error);
  if (error == std::errc::no_such_file_or_directory) return devices;
  if (error) return std::unexpected(files::io_error(error, false));
  for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    auto device_id = files::device_key(it->path().filename().string());
    std::error_code type_error;
    if (!device_id || !it->is_directory(type_error) || type_error) continue;
    auto& listing = devices[*device_id];
    if (!files::list_batches(it->path(), listing.names)) listing.unreadable = true;
  }
  for (auto& [device_id, listing] : devices)
    if (listing.unreadable) listing.names.clear();
  return devices;
}

// One entry of a cursor's text, a compact JSON object with its keys in
// ascending byte order. Device ids are letters, digits, '-' and '_' only, so
// nothing in them needs escaping.
void append_entry(std::string& text, const std::string& device_id, std::int64_t position) {
  text += '"';
  text += device_id;
  text += "\":";
  text += std::to_string(position);
}

// The cursor texts of one pull page. Devices are walked in key order and
// only the walked one moves, so every text is the same three parts: the
// entries before it (final for this page), its own, and those after it (as
// the page began). Each part is written once per device rather than the
// whole cursor once per op, which with many device folders was most of a
// page's work.
class CursorTexts {
 public:
  explicit CursorTexts(const Cursor& cursor) : cursor_(cursor) {}

  // From here on `device_id` is the one that moves.
  void enter(const std::string& device_id) {
    for (auto it = cursor_.lower_bound(written_to_); it != cursor_.end() && it->first < device_id; ++it) {
      append_entry(before_, it->first, it->second);
      before_ += ',';
    }
    written_to_ = device_id;
    after_.clear();
    for (auto it = cursor_.upper_bound(device_id); it != cursor_.end(); ++it) {
      after_ += ',';
      append_entry(after_, it->first, it->second);
    }
  }
  // The cursor with the entered device at `position`.
  std::string at(const std::string& device_id, std::int64_t position) const {
    std::string text;
    text.reserve(before_.size() + after_.size() + device_id.size() + 24);
    text += '{';
    text += before_;
    append_entry(text, device_id, position);
    text += after_;
    text += '}';
    return text;
  }

 private:
  const Cursor& cursor_;
  std::string written_to_;
  std::string before_;
  std::string after_;
};

// One pull's walk over the devices, with what it has answered so far.
class PullWalk {
 public:
  PullWalk(Inner& inner, Cursor cursor, std::uint64_t limit)
      : inner_(inner), cursor_(std::move(cursor)), texts_(cursor_), limit_(limit), start_(inner.steady_now()) {}

  // False when the walk stops here for every device.
  bool device(const std::string& device_id, const DeviceListing& listing);
  Json take_ops() { return std::move(ops_); }
  const std::vector<std::string>& stuck() const { return stuck_; }

 private:
  bool full() const { return ops_.size() >= limit_; }
  void emit(const std::string& device_id, const files::BatchOp& op) {
    const auto position = cursor_.find(device_id);
    const std::string seq = texts_.at(device_id, position != cursor_.end() ? position->second : 0);
    ops_.push_back({{"blob", op.blob}, {"device", device_id}, {"op_id", op.op_id}, {"seq", seq}});
  }
  void late_arrivals(const std::string& device_id, const DeviceListing& listing, std::int64_t position);
  void forget_gap(const std::string& device_id) {
    std::lock_guard lock(inner_.state_lock);
    inner_.state.gaps.erase(device_id);
  }

  Inner& inner_;
  Cursor cursor_;
  CursorTexts texts_;
  std::uint64_t limit_;
  std::chrono::steady_clock::time_point start_;
  Json ops_ = Json::array();
  std::set<std::string> emitted_;
  std::vector<std::string> stuck_;
};

// Files that arrived behind the position: their ops not yet delivered go out
// with the cursor as it stands, whatever the limit.
void PullWalk::late_arrivals(const std::string& device_id, const DeviceListing& listing, std::int64_t position) {
  std::set<fs::path> known;
  {
    std::lock_guard lock(inner_.state_lock);
    auto found = inner_.state.seen.find(device_id);
    if (found == inner_.state.seen.end()) return;
    known = found->second;
  }
  std::vector<fs::path> marked;
  for (const auto& name : listing.names) {
    if (known.contains(name.path)) continue;
    if (name.first > position) {
      marked.push_back(name.path);
      continue;
    }
    if (auto batch = inner_.read_batch(device_id, name)) {
      for (const auto& op : batch->ops)
        if (op.seq <= position && emitted_.insert(op.op_id).second) emit(device_id, op);
      marked.push_back(name.path);
    } else if (inner_.invalid_for(name) >= inner_.options.stuck_after) {
      marked.push_back(name.path);
    }
  }
  if (marked.empty()) return;
  std::lock_guard lock(inner_.state_lock);
  inner_.state.seen[device_id].insert(marked.begin(), marked.end());
}

bool PullWalk::device(const std::string& device_id, const DeviceListing& listing) {
  std::int64_t position = cursor_.contains(device_id) ? cursor_.at(device_id) : 0;
  if (full()) return false;
  texts_.enter(device_id);
  late_arrivals(device_id, listing, position);
  const auto stuck_after = inner_.options.stuck_after;
  while (true) {
    if (full()) return false;
    if (!ops_.empty() && inner_.steady_now() - start_ >= inner_.options.pull_budget) return false;
    std::vector<const files::BatchName*> candidates;
    bool beyond = false;
    for (const auto& name : listing.names) {
      if (name.first <= position + 1 && position + 1 <= name.last) candidates.push_back(&name);
      if (name.first > position + 1) beyond = true;
    }
    if (candidates.empty()) {
      if (!beyond) {
        forget_gap(device_id);
      } else if (inner_.gap_for(device_id, position) >= stuck_after) {
        stuck_.push_back(device_id);
      }
      return true;
    }
    std::vector<std::pair<files::Batch, bool>> good;
    std::optional<std::chrono::steady_clock::duration> wait;
    std::vector<const files::BatchName*> bad;
    for (const auto* name : candidates) {
      if (auto batch = inner_.read_batch(device_id, *name)) {
        good.emplace_back(std::move(*batch), name->exact);
      } else {
        bad.push_back(name);
      }
    }
    // A copy still arriving holds the device back even when another copy of
    // the same numbers reads, until it has been bad for `stuck_after`.
    for (const auto* name : bad) {
      const auto bad_for = inner_.invalid_for(*name);
      if (!good.empty() && bad_for >= stuck_after) continue;
      if (!wait || bad_for < *wait) wait = bad_for;
    }
    if (wait) {
      forget_gap(device_id);
      if (*wait >= stuck_after) stuck_.push_back(device_id);
      return true;
    }
    std::ranges::stable_sort(good, std::greater<>(), [](const auto& entry) { return entry.second; });
    std::int64_t end = good.front().first.last;
    for (const auto& [batch, exact] : good) end = std::min(end, batch.last);
    for (std::int64_t s = position + 1; s <= end; ++s) {
      cursor_[device_id] = s;
      const std::size_t before = ops_.size();
      for (const auto& [batch, exact] : good) {
        if (batch.first > s) continue;
        const auto& op = batch.ops[static_cast<std::size_t>(s - batch.first)];
        if (emitted_.insert(op.op_id).second) emit(device_id, op);
      }
      // Only the last copy of a number moves a resuming client past it.
      if (ops_.size() > before + 1) {
        const std::string held = texts_.at(device_id, s - 1);
        for (std::size_t i = before; i + 1 < ops_.size(); ++i) ops_[i]["seq"] = held;
      }
      position = s;
      if (full()) return false;
    }
  }
}

}  // namespace

bool is_stuck_from(std::string_view text) {
  if (!text.starts_with(kStuckStart)) return false;
  const auto name_end = text.find(kStuckNameEnd, kStuckStart.size());
  if (name_end == std::string_view::npos) return false;
  const std::string_view name = text.substr(kStuckStart.size(), name_end - kStuckStart.size());
  if (name.empty() || !qarn_support::is_valid_utf8(name)) return false;
  std::size_t chars = 0;
  for (std::size_t at = 0; at < name.size(); ++chars) {
    const char32_t c = qarn_support::next_code_point(name, at);
    if (qarn_support::is_control(c)) return false;
  }
  return chars <= 64 && named_stuck_sentence(name) == text;
}

Result<Response> Inner::pull(std::string_view query) {
  auto asked = read_query(query);
  auto cursor = read_cursor(asked.after);
  if (options.writer) {
    std::lock_guard lock(state_lock);
    for (const auto& [device_id, position] : cursor) {
      if (device_id == device) continue;
      auto& mark = state.read_upto[device_id];
      mark = std::max(mark, position);
    }
  }
  const auto devices = QARN_TRY(list_device_folders(dir / setup::kOpsFolder));
  {
    std::lock_guard lock(state_lock);
    std::set<fs::path> present;
    for (const auto& [device_id, listing] : devices) {
      for (const auto& name : listing.names) present.insert(name.path);
      // The first pull that sees a device takes its files as known.
      if (!listing.unreadable && !state.seen.contains(device_id)) {
        auto& known = state.seen[device_id];
        for (const auto& name : listing.names) known.insert(name.path);
      }
    }
    std::erase_if(state.invalid, [&](const auto& entry) { return !present.contains(entry.first); });
  }
  PullWalk walk(*this, std::move(cursor), asked.limit);
  for (const auto& [device_id, listing] : devices)
    if (!walk.device(device_id, listing)) break;
  auto ops = walk.take_ops();
  if (!ops.empty() || walk.stuck().empty()) return reply(200, {{"ops", std::move(ops)}});
  return stuck_sentence(walk.stuck());
}

Result<Response> Inner::stuck_sentence(const std::vector<std::string>& stuck) const {
  const auto general = [] { return std::unexpected(SyncError::config(std::string(kChangesNeverArrived))); };
  auto scan = scan_devices();
  if (!scan) return general();
  std::vector<std::string> left;
  for (const auto& device_id : stuck)
    if (!scan->removed.contains(device_id)) left.push_back(device_id);
  if (left.empty()) return reply(200, {{"ops", Json::array()}});
  if (left.size() == 1) {
    for (const auto& record : scan->devices) {
      if (!qarn_support::iequals_ascii(record.device_id, left.front())) continue;
      const std::string sentence = named_stuck_sentence(qarn_support::trim(record.name));
      if (is_stuck_from(sentence)) return std::unexpected(SyncError::config(sentence));
      break;
    }
  }
  return general();
}

}  // namespace qarn_sync::folder
