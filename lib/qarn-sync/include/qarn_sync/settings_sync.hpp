// The settings that follow the user from device to device: the colour theme
// and its variant, the vocabulary of `settings.json`, and the default and
// custom summary templates of `brain.json`. They travel as the one synced
// row of `device_free_settings`, whose body is a JSON document (the settings
// body) holding the values and a clock per part.
//
// Two groups (the theme with its variant, the default template) win or lose
// as a whole by their clock; two lists (the vocabulary, the custom
// templates) merge entry by entry. Custom templates carry a lineage root, so
// that two devices that made different templates under one id both keep
// theirs: the loser is kept as a copy under a new id.
//
// The app's files are never touched here: they are read and written through
// a `SettingsSink`. Publishing folds the app's edits into the synced state
// and rewrites the row when it changed; delivering merges a body that came
// from another device and hands the merged values to the sink.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "qarn_core/db/db.hpp"
#include "qarn_sync/error.hpp"

namespace qarn_sync::settings_sync {

using Json = nlohmann::json;

// A group of settings that wins or loses as a whole.
struct GroupPart {
  std::string_view file_key;
  std::vector<std::string_view> members;
  std::string_view clock_key;
};

// A list of settings that merges entry by entry.
struct ListPart {
  std::string_view file_key;
  std::string_view member_key;
  std::string_view clock_key;
  // Entries are keyed by their "id" and carry lineage roots.
  bool keyed = false;
};

// In this order everywhere: the settings group, then the brain group; the
// vocabulary, then the custom templates.
const std::array<GroupPart, 2>& group_parts();
const std::array<ListPart, 2>& list_parts();

// The clock of one list entry's last change; `gone` for a deletion.
struct Mark {
  std::optional<std::string> root;
  std::int64_t t = 0;  // 0: no clock
  bool gone = false;
  friend bool operator==(const Mark&, const Mark&) = default;
};

// One entry as one State sees it; no value is a deletion.
struct Side {
  std::optional<std::string> root;
  std::optional<Json> value;
  std::int64_t t = 0;
  friend bool operator==(const Side&, const Side&) = default;
};

using Keyed = std::vector<std::pair<std::string, Json>>;
using SideBatch = std::vector<std::pair<std::string, Side>>;

struct Reg {
  std::int64_t clock = 0;  // Unix milliseconds, above 0
  std::map<std::string, Json> member_values;
  friend bool operator==(const Reg&, const Reg&) = default;
};

struct List {
  Keyed items;
  // May name keys without an item: those are deletions.
  std::map<std::string, Mark> marks;

  const Json* item(std::string_view key) const;
  std::optional<Side> side(bool keyed, const std::string& key) const;
  // Stores one entry, its mark and its value, replacing what the key had.
  void set(bool keyed, const std::string& key, const Side& side);
  // Folds a batch of local changes in: every change is marked, even one
  // without a clock, and deletions leave the rest in order.
  void apply(bool keyed, const SideBatch& batch);
  friend bool operator==(const List&, const List&) = default;
};

struct State {
  std::array<std::optional<Reg>, 2> regs;
  std::array<List, 2> lists;

  // Reads leniently: what does not fit is skipped, never refused.
  static State from_body(const Json& body);
  Json to_body() const;
  // "settings" and "brain" of the body, without the clocks.
  Json values() const;
  // The largest clock anywhere in the state; 0 without any.
  std::int64_t latest() const;
  // No group, no item and no mark.
  bool empty() const;
  friend bool operator==(const State&, const State&) = default;
};

// The list at body[file][member] when that is an array, keyed, the first
// entry of a key winning.
std::optional<Keyed> files_list(const ListPart& part, const Json& body);
// The group's members that the object has.
std::vector<std::pair<std::string, Json>> files_reg(const GroupPart& part, const Json& object);

// Compact JSON with object keys in byte order at every depth.
std::string canonical(const Json& value);
// The first 6 bytes of the SHA-256 of the canonical text, in lower-case hex.
std::string root_of(const Json& value);

// Chooses between two sides of one entry; a template that loses to another
// line of edits of the same id is pushed onto `copies` under a new key.
Side pick_side(bool keyed, const Side& x, const Side& y, const std::string& key, SideBatch& copies);
State join(const State& a, const State& b);
// Folds the app's edits since `base` (the app's subset at the last exchange)
// into `view` (the last synced state). `replaced` names files that were
// replaced wholesale on this device, whose differences are no edits.
State absorb(const State& view, const std::optional<Json>& base, const Json& current,
             const std::vector<std::string>& replaced);

// The device-free subset of the app's two files.
Json subset(const Json& settings, const Json& brain);
Json pick(const Json& object, const std::vector<std::string_view>& keys);
// Writes incoming[file]'s subset keys into `target`; true when it changed.
bool merge(Json& target, const Json& incoming, std::string_view file);

// The app's side of settings sync. Its operations are called between
// database transactions, never inside one.
class SettingsSink {
 public:
  virtual ~SettingsSink() = default;
  // The device-free subset now; none when the app's files cannot be read.
  virtual std::optional<Json> current() = 0;
  // The subset a first run of this device would have.
  virtual Json defaults() = 0;
  // Writes merged values ("settings" and "brain") into the app's settings;
  // the error is a text for the log.
  virtual qarn_support::Result<void, std::string> merge(const Json& values) = 0;
  // Files replaced wholesale since the last call; taking clears the record.
  virtual std::vector<std::string> take_replaced() = 0;
  // Puts taken entries back after a failed exchange.
  virtual void give_back_replaced(const std::vector<std::string>& keys) = 0;
};

// `sync_state` keys of settings sync.
namespace keys {
inline constexpr std::string_view kState = "settings_state";
inline constexpr std::string_view kBase = "settings_base";
inline constexpr std::string_view kPending = "settings_pending";
inline constexpr std::string_view kMerged = "settings_merged";
inline constexpr std::string_view kStale = "settings_stale";
}  // namespace keys

inline constexpr std::string_view kRowId = "settings";

// Folds the app's edits into the synced state and rewrites the row when it
// changed; true when it did.
Result<bool> publish_current(const qarn_core::Db& db, SettingsSink& sink);
// Merges a body that arrived from another device and hands it to the app.
Result<void> deliver(const qarn_core::Db& db, SettingsSink& sink);
// The settings body the app has not taken yet.
Result<std::optional<Json>> incoming(const qarn_core::Db& db);
Result<std::optional<Json>> arrived_in(qarn_core::Conn& conn);
// Keeps what a remote body that lost to the stored clock brings anew, given
// the row snapshot of its op.
Result<void> keep_stale_in(qarn_core::Conn& conn, const Json& snapshot);
// Back to a device that never exchanged settings: the keys, the row and the
// row's sync bookkeeping go.
Result<void> forget_history_in(qarn_core::Conn& conn);

Result<std::optional<Json>> stored(qarn_core::Conn& conn);
// A sync_state value as JSON; missing or not JSON is none.
Result<std::optional<Json>> json_state(qarn_core::Conn& conn, std::string_view key);
Result<State> load_view(qarn_core::Conn& conn);
Result<void> save_view(qarn_core::Conn& conn, const State& state);

}  // namespace qarn_sync::settings_sync
