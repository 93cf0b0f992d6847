// The settings body: its parts, reading it leniently and writing it back, and
// the entry-level bookkeeping of its lists.
#include <sodium.h>

#include <algorithm>
#include <limits>

#include <fmt/core.h>

#include "ops/canonical_json.hpp"
#include "qarn_sync/settings_sync.hpp"

namespace qarn_sync::settings_sync {
namespace body_detail {

// A clock value from JSON: an integer from 0 to the largest signed 64-bit
// value; anything else reads as 0.
std::int64_t clock_from(const Json* value) {
  if (value == nullptr) return 0;
  if (value->is_number_unsigned()) {
    auto v = value->get<std::uint64_t>();
    return v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? static_cast<std::int64_t>(v)
                                                                                     : 0;
  }
  if (value->is_number_integer()) return std::max<std::int64_t>(value->get<std::int64_t>(), 0);
  return 0;
}

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string item_key(const ListPart& part, const Json& entry) {
  if (part.keyed) {
    if (const Json* id = member(entry, "id"); id != nullptr && id->is_string()) return id->get<std::string>();
  } else if (entry.is_string()) {
    return entry.get<std::string>();
  }
  return canonical(entry);
}

Json mark_json(const Mark& mark) {
  Json out = Json::object();
  out["gone"] = mark.gone;
  if (mark.root) out["root"] = *mark.root;
  out["t"] = mark.t;
  return out;
}

}  // namespace body_detail

const std::array<GroupPart, 2>& group_parts() {
  static const std::array<GroupPart, 2> parts{
      GroupPart{"settings", {"theme", "theme_variant"}, "theme"},
      GroupPart{"brain", {"defaultTemplate"}, "defaultTemplate"},
  };
  return parts;
}

const std::array<ListPart, 2>& list_parts() {
  static const std::array<ListPart, 2> parts{
      ListPart{"settings", "lexicon", "lexicon", false},
      ListPart{"brain", "customTemplates", "customTemplates", true},
  };
  return parts;
}

std::string canonical(const Json& value) {
  // The op writer already sorts object members by byte order at every depth.
  std::string out;
  ops::write_canonical(out, value);
  return out;
}

std::string root_of(const Json& value) {
  static const bool sodium_ready = sodium_init() >= 0;
  (void)sodium_ready;
  const std::string text = canonical(value);
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  std::string hex;
  for (int i = 0; i < 6; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

std::optional<Keyed> files_list(const ListPart& part, const Json& body) {
  const Json* file = body_detail::member(body, part.file_key);
  const Json* list = file == nullptr ? nullptr : body_detail::member(*file, part.member_key);
  if (list == nullptr || !list->is_array()) return std::nullopt;
  Keyed out;
  for (const auto& entry : *list) {
    std::string key = body_detail::item_key(part, entry);
    const bool seen = std::any_of(out.begin(), out.end(), [&](const auto& item) { return item.first == key; });
    if (!seen) out.emplace_back(std::move(key), entry);
  }
  return out;
}

std::vector<std::pair<std::string, Json>> files_reg(const GroupPart& part, const Json& object) {
  std::vector<std::pair<std::string, Json>> out;
  for (auto key : part.members) {
    if (const Json* value = body_detail::member(object, key)) out.emplace_back(std::string(key), *value);
  }
  return out;
}

// --- List ---

const Json* List::item(std::string_view key) const {
  auto it = std::find_if(items.begin(), items.end(), [&](const auto& entry) { return entry.first == key; });
  return it == items.end() ? nullptr : &it->second;
}

std::optional<Side> List::side(bool keyed, const std::string& key) const {
  auto mark = marks.find(key);
  const Mark* m = mark == marks.end() ? nullptr : &mark->second;
  if (const Json* value = item(key)) {
    Side out{.root = std::nullopt, .value = *value, .t = m != nullptr ? m->t : 0};
    if (keyed) out.root = (m != nullptr && m->root) ? *m->root : root_of(*value);
    return out;
  }
  if (m != nullptr && m->gone) return Side{.root = keyed ? m->root : std::nullopt, .value = std::nullopt, .t = m->t};
  return std::nullopt;
}

void List::set(bool keyed, const std::string& key, const Side& side) {
  marks.erase(key);
  auto root = keyed ? side.root : std::nullopt;
  if (!side.value) {
    std::erase_if(items, [&](const auto& entry) { return entry.first == key; });
    marks[key] = Mark{root, side.t, true};
    return;
  }
  const Json& value = *side.value;
  if (side.t > 0 || (keyed && root && *root != root_of(value))) marks[key] = Mark{root, side.t, false};
  auto it = std::find_if(items.begin(), items.end(), [&](const auto& entry) { return entry.first == key; });
  if (it != items.end()) {
    it->second = value;
  } else {
    items.emplace_back(key, value);
  }
}

void List::apply(bool keyed, const SideBatch& batch) {
  std::map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < items.size(); ++i) position.emplace(items[i].first, i);
  std::vector<std::string> removed;
  for (const auto& [key, side] : batch) {
    marks[key] = Mark{keyed ? side.root : std::nullopt, side.t, !side.value};
    if (!side.value) {
      removed.push_back(key);
      continue;
    }
    if (auto at = position.find(key); at != position.end()) {
      items[at->second].second = *side.value;
    } else {
      position.emplace(key, items.size());
      items.emplace_back(key, *side.value);
    }
  }
  std::erase_if(items, [&](const auto& entry) {
    return std::find(removed.begin(), removed.end(), entry.first) != removed.end();
  });
}

// --- State ---

State State::from_body(const Json& body) {
  State st;
  if (!body.is_object()) return st;
  const Json* clock = body_detail::member(body, "clock");
  for (std::size_t i = 0; i < list_parts().size(); ++i) {
    const ListPart& part = list_parts()[i];
    List& list = st.lists[i];
    list.items = files_list(part, body).value_or(Keyed{});
    const Json* marks = clock == nullptr ? nullptr : body_detail::member(*clock, part.clock_key);
    if (marks == nullptr || !marks->is_object()) continue;
    for (const auto& [key, m] : marks->items()) {
      if (!m.is_object()) continue;
      const std::int64_t t = body_detail::clock_from(body_detail::member(m, "t"));
      std::optional<std::string> root;
      if (const Json* r = body_detail::member(m, "root"); part.keyed && r != nullptr && r->is_string())
        root = r->get<std::string>();
      const bool has_item = list.item(key) != nullptr;
      const Json* gone = body_detail::member(m, "gone");
      const bool marked_gone = gone != nullptr && gone->is_boolean() && gone->get<bool>();
      const bool keep = has_item ? (t != 0 || root.has_value()) : (marked_gone && t != 0);
      // The stored flag only decides whether an item-less mark is kept.
      if (keep) list.marks[key] = Mark{std::move(root), t, !has_item};
    }
  }
  for (std::size_t i = 0; i < group_parts().size(); ++i) {
    const GroupPart& part = group_parts()[i];
    Reg reg;
    if (const Json* file = body_detail::member(body, part.file_key)) {
      for (auto& [key, value] : files_reg(part, *file)) reg.member_values.emplace(key, std::move(value));
    }
    const Json* c = clock == nullptr ? nullptr : body_detail::member(*clock, part.clock_key);
    reg.clock = c != nullptr && c->is_number_integer() ? body_detail::clock_from(c) : 0;
    if (!reg.member_values.empty() && reg.clock > 0) st.regs[i] = std::move(reg);
  }
  return st;
}

Json State::values() const {
  Json out = Json::object();
  for (const auto& file : {"settings", "brain"}) out[file] = Json::object();
  for (std::size_t i = 0; i < group_parts().size(); ++i) {
    if (!regs[i]) continue;
    for (const auto& [key, value] : regs[i]->member_values) out[group_parts()[i].file_key][key] = value;
  }
  for (std::size_t i = 0; i < list_parts().size(); ++i) {
    Json array = Json::array();
    for (const auto& [key, value] : lists[i].items) array.push_back(value);
    out[list_parts()[i].file_key][list_parts()[i].member_key] = std::move(array);
  }
  return out;
}

Json State::to_body() const {
  Json out = values();
  Json clock = Json::object();
  for (std::size_t i = 0; i < list_parts().size(); ++i) {
    if (lists[i].marks.empty()) continue;
    Json marks = Json::object();
    for (const auto& [key, mark] : lists[i].marks) marks[key] = body_detail::mark_json(mark);
    clock[list_parts()[i].clock_key] = std::move(marks);
  }
  for (std::size_t i = 0; i < group_parts().size(); ++i) {
    if (regs[i]) clock[group_parts()[i].clock_key] = regs[i]->clock;
  }
  if (!clock.empty()) out["clock"] = std::move(clock);
  return out;
}

std::int64_t State::latest() const {
  std::int64_t most = 0;
  for (const auto& list : lists)
    for (const auto& [key, mark] : list.marks) most = std::max(most, mark.t);
  for (const auto& reg : regs)
    if (reg) most = std::max(most, reg->clock);
  return most;
}

bool State::empty() const {
  return std::none_of(regs.begin(), regs.end(), [](const auto& reg) { return reg.has_value(); }) &&
         std::all_of(lists.begin(), lists.end(),
                     [](const List& list) { return list.items.empty() && list.marks.empty(); });
}

}  // namespace qarn_sync::settings_sync
