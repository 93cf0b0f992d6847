// How two settings states become one, how the app's edits are folded into
// the synced state, and how the device-free subset is cut out of the app's
// files and written back into them.
#include <algorithm>
#include <set>

#include "qarn_core/time/clock.hpp"
#include "qarn_sync/settings_sync.hpp"

namespace qarn_sync::settings_sync {
namespace merge_detail {

constexpr std::size_t kCopyNameChars = 53;

// The first `count` characters of UTF-8 text.
std::string first_chars(const std::string& text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) != 0x80) {
      if (seen == count) return text.substr(0, i);
      ++seen;
    }
  }
  return text;
}

std::string trim_end(std::string text) {
  while (!text.empty() && std::string_view(" \t\n\r\f\v").find(text.back()) != std::string_view::npos)
    text.pop_back();
  return text;
}

// The loser of two lines of edits of one template, under a key of its own.
std::pair<std::string, Side> as_copy(const std::string& key, Side loser) {
  std::string copy_key = key + "-copy-" + loser.root->substr(0, 8);
  if (loser.value && loser.value->is_object()) {
    Json& value = *loser.value;
    auto name = value.find("name");
    std::string base = name != value.end() && name->is_string() ? first_chars(name->get<std::string>(), kCopyNameChars)
                                                                : std::string("Template");
    value["id"] = copy_key;
    value["name"] = trim_end(std::move(base)) + " (copy)";
  }
  return {std::move(copy_key), std::move(loser)};
}

std::map<std::string, Json> reg_values(const GroupPart& part, const Json& file) {
  std::map<std::string, Json> out;
  for (auto& [key, value] : files_reg(part, file)) out.emplace(key, std::move(value));
  return out;
}

Json values_object(const Reg& reg) {
  Json out = Json::object();
  for (const auto& [key, value] : reg.member_values) out[key] = value;
  return out;
}

const Json& file_of(const Json& json, std::string_view file) {
  static const Json none;
  if (!json.is_object()) return none;
  auto it = json.find(file);
  return it == json.end() ? none : *it;
}

bool has(const std::vector<std::string>& keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

const std::vector<std::string_view>& subset_keys(std::string_view file) {
  static const std::vector<std::string_view> settings{"lexicon", "theme", "theme_variant"};
  static const std::vector<std::string_view> brain{"customTemplates", "defaultTemplate"};
  return file == "settings" ? settings : brain;
}

List join_lists(bool keyed, const List& a, const List& b) {
  std::vector<std::string> order;
  std::set<std::string> seen;
  auto add = [&](const std::string& key) {
    if (seen.insert(key).second) order.push_back(key);
  };
  for (const auto& [key, value] : b.items) add(key);
  for (const auto& [key, value] : a.items) add(key);
  for (const auto& [key, mark] : b.marks) add(key);
  for (const auto& [key, mark] : a.marks) add(key);

  List out;
  SideBatch copies;
  for (const auto& key : order) {
    auto sa = a.side(keyed, key);
    auto sb = b.side(keyed, key);
    if (sa && sb) {
      out.set(keyed, key, pick_side(keyed, *sa, *sb, key, copies));
    } else if (sa || sb) {
      out.set(keyed, key, sa ? *sa : *sb);
    }
  }
  for (const auto& [copy_key, copy] : copies) {
    auto own = out.side(keyed, copy_key);
    if (!own) {
      out.set(keyed, copy_key, copy);
    } else if (!own->root || !copy.root || *own->root == *copy.root) {
      SideBatch discarded;
      out.set(keyed, copy_key, pick_side(keyed, *own, copy, copy_key, discarded));
    }
    // A copy key that holds another line of edits keeps it; the copy goes.
  }
  return out;
}

std::optional<Reg> join_regs(const std::optional<Reg>& a, const std::optional<Reg>& b) {
  if (a && b) {
    if (a->clock != b->clock) return a->clock > b->clock ? a : b;
    return canonical(values_object(*a)) >= canonical(values_object(*b)) ? a : b;
  }
  return a ? a : b;
}

}  // namespace merge_detail

Side pick_side(bool keyed, const Side& x, const Side& y, const std::string& key, SideBatch& copies) {
  if (keyed && x.root && y.root && *x.root != *y.root) {
    // Two independent lines of edits of one template: both are kept.
    bool x_wins = x.value.has_value() != y.value.has_value() ? x.value.has_value() : *x.root >= *y.root;
    const Side& winner = x_wins ? x : y;
    const Side& loser = x_wins ? y : x;
    copies.push_back(merge_detail::as_copy(key, loser));
    return winner;
  }
  const std::optional<std::string> carried = x.root ? x.root : y.root;
  bool x_wins = true;
  if (x.value && y.value && *x.value != *y.value && x.t == y.t) {
    x_wins = canonical(*x.value) >= canonical(*y.value);
  } else if (x.t != y.t) {
    x_wins = x.t > y.t;
  } else {
    // A present value beats a deletion of the same clock.
    x_wins = !(!x.value && y.value);
  }
  const Side& winner = x_wins ? x : y;
  return Side{.root = winner.root ? winner.root : carried, .value = winner.value, .t = winner.t};
}

State join(const State& a, const State& b) {
  State out;
  for (std::size_t i = 0; i < list_parts().size(); ++i)
    out.lists[i] = merge_detail::join_lists(list_parts()[i].keyed, a.lists[i], b.lists[i]);
  for (std::size_t i = 0; i < group_parts().size(); ++i) out.regs[i] = merge_detail::join_regs(a.regs[i], b.regs[i]);
  return out;
}

State absorb(const State& view, const std::optional<Json>& base, const Json& current,
             const std::vector<std::string>& replaced) {
  State st = view;
  const std::int64_t stamp = std::max(qarn_core::now_ms(), view.latest() + 1);
  if (base) {
    for (std::size_t i = 0; i < list_parts().size(); ++i) {
      const ListPart& part = list_parts()[i];
      if (merge_detail::has(replaced, part.file_key)) continue;
      auto before = files_list(part, *base);
      auto now = files_list(part, current);
      if (!before || !now) continue;
      auto value_in = [](const Keyed& list, const std::string& key) -> const Json* {
        auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.first == key; });
        return it == list.end() ? nullptr : &it->second;
      };
      auto root_for = [&](const std::string& key, const Json& value) -> std::optional<std::string> {
        if (!part.keyed) return std::nullopt;
        if (auto seen = st.lists[i].side(true, key); seen && seen->root) return seen->root;
        if (const Json* old = value_in(*before, key)) return root_of(*old);
        return root_of(value);
      };
      SideBatch batch;
      for (const auto& [key, value] : *now) {
        const Json* old = value_in(*before, key);
        if (old == nullptr || *old != value) batch.emplace_back(key, Side{root_for(key, value), value, stamp});
      }
      for (const auto& [key, value] : *before) {
        if (value_in(*now, key) == nullptr) batch.emplace_back(key, Side{root_for(key, value), std::nullopt, stamp});
      }
      st.lists[i].apply(part.keyed, batch);
    }
    for (std::size_t i = 0; i < group_parts().size(); ++i) {
      const GroupPart& part = group_parts()[i];
      if (merge_detail::has(replaced, part.file_key)) continue;
      auto before = merge_detail::reg_values(part, merge_detail::file_of(*base, part.file_key));
      auto now = merge_detail::reg_values(part, merge_detail::file_of(current, part.file_key));
      // A group that either side lacks is no edit of this device.
      if (!before.empty() && !now.empty() && before != now) st.regs[i] = Reg{stamp, std::move(now)};
    }
  }
  for (std::size_t i = 0; i < list_parts().size(); ++i) {
    auto now = files_list(list_parts()[i], current);
    if (!now) continue;
    List& list = st.lists[i];
    for (auto& [key, value] : *now) {
      if (list.item(key) == nullptr && !list.marks.contains(key)) list.items.emplace_back(key, std::move(value));
    }
  }
  return st;
}

Json pick(const Json& object, const std::vector<std::string_view>& keys) {
  Json out = Json::object();
  if (!object.is_object()) return out;
  for (auto key : keys) {
    if (auto it = object.find(key); it != object.end()) out[std::string(key)] = *it;
  }
  return out;
}

Json subset(const Json& settings, const Json& brain) {
  Json out = Json::object();
  out["settings"] = pick(settings, merge_detail::subset_keys("settings"));
  out["brain"] = pick(brain, merge_detail::subset_keys("brain"));
  return out;
}

bool merge(Json& target, const Json& incoming, std::string_view file) {
  if (file != "settings" && file != "brain") return false;
  const Json& from = merge_detail::file_of(incoming, file);
  if (!from.is_object() || from.empty() || !target.is_object()) return false;
  bool changed = false;
  for (auto key : merge_detail::subset_keys(file)) {
    auto value = from.find(key);
    if (value == from.end()) continue;
    auto have = target.find(key);
    if (have != target.end() && *have == *value) continue;
    target[std::string(key)] = *value;
    changed = true;
  }
  return changed;
}

}  // namespace qarn_sync::settings_sync
