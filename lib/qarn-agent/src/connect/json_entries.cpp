// The app's entries in a JSON configuration: reading them back, writing
// them through a caller's plan, and removing them.
#include <nlohmann/json.hpp>

#include "qarn_agent/connect/json_edit.hpp"

namespace qarn_agent::connect {
namespace {

Entry entry_from_json_value(std::string_view name, std::string_view raw) {
  Entry entry{.name = std::string(name), .approval_mode_set = true};
  const auto value = nlohmann::json::parse(raw, nullptr, false);
  if (!value.is_object()) return entry;
  if (auto command = value.find("command"); command != value.end() && command->is_string()) {
    entry.command = command->get<std::string>();
  }
  if (auto args = value.find("args"); args != value.end() && args->is_array()) {
    for (const auto& arg : *args) {
      if (arg.is_string()) entry.args.push_back(arg.get<std::string>());
    }
  }
  return entry;
}

// The text between an object's braces is removed: "{...}" becomes "{}".
std::string emptied(std::string_view text, const Obj& obj) {
  return std::string(text.substr(0, obj.start + 1)).append(text.substr(obj.end));
}

std::string cut(std::string_view text, std::size_t from, std::size_t to) {
  return std::string(text.substr(0, from)).append(text.substr(to));
}

// Removes member `name` from the container; none when there is no such
// member (or no container).
ConfigResult<std::optional<std::string>> without_member(std::string_view text, std::string_view container,
                                                        std::string_view name) {
  auto top = json_top(text);
  if (!top) return std::unexpected(std::move(top.error()));
  auto servers = json_container(text, *top, container);
  if (!servers) return std::unexpected(std::move(servers.error()));
  if (!*servers) return std::optional<std::string>{};
  const Obj& obj = **servers;
  auto index = Obj::find(obj.members, name);
  if (!index) return std::unexpected(std::move(index.error()));
  if (!*index) return std::optional<std::string>{};
  const std::size_t i = **index;
  const auto& members = obj.members;
  if (members.size() == 1) return std::optional<std::string>{emptied(text, obj)};
  if (i + 1 < members.size()) return std::optional<std::string>{cut(text, members[i].key_at, members[i + 1].key_at)};
  return std::optional<std::string>{cut(text, members[i - 1].value_end, members[i].value_end)};
}

}  // namespace

ConfigResult<std::vector<Entry>> json_entries(std::string_view text, std::string_view container) {
  auto top = json_top(text);
  if (!top) return std::unexpected(std::move(top.error()));
  auto servers = json_container(text, *top, container);
  if (!servers) return std::unexpected(std::move(servers.error()));
  std::vector<Entry> entries;
  if (!*servers) return entries;
  for (std::string_view name : kAppEntryNames) {
    auto index = Obj::find((*servers)->members, name);
    if (!index) return std::unexpected(std::move(index.error()));
    if (!*index) continue;
    const Member& member = (*servers)->members[**index];
    entries.push_back(entry_from_json_value(name, text.substr(member.value_start, member.value_end - member.value_start)));
  }
  return entries;
}

ConfigResult<MaybeText> json_with_entries(const MaybeText& current, Client client, std::string_view container,
                                          std::string_view command, const EntryPlan& plan) {
  std::string text = current.value_or("{}\n");
  auto existing = json_entries(text, container);
  if (!existing) return std::unexpected(std::move(existing.error()));
  for (const PlannedEntry& planned : plan(*existing)) {
    auto top = json_top(text);
    if (!top) return std::unexpected(std::move(top.error()));
    const std::string unit = indent_unit(text, *top);
    auto servers = json_container(text, *top, container);
    if (!servers) return std::unexpected(std::move(servers.error()));
    ConfigResult<std::string> changed;
    if (!*servers) {
      const RenderValue new_container = [&](std::optional<std::string_view>, const MaybeStyle& style) {
        MaybeStyle inner;
        if (style) inner = Style{.indent = style->indent + style->unit, .unit = style->unit};
        return render_object({{planned.name, render_entry(client, std::nullopt, command, planned.args, inner)}}, style);
      };
      changed = json_set(text, *top, container, unit, new_container);
    } else {
      const RenderValue entry = [&](std::optional<std::string_view> old, const MaybeStyle& style) {
        return render_entry(client, old, command, planned.args, style);
      };
      changed = json_set(text, **servers, planned.name, unit, entry);
    }
    if (!changed) return std::unexpected(std::move(changed.error()));
    text = std::move(*changed);
  }
  return MaybeText{std::move(text)};
}

ConfigResult<MaybeText> json_without_entries(const MaybeText& current, Client client) {
  if (!current) return MaybeText{};
  std::string text = *current;
  for (std::string_view name : kAppEntryNames) {
    auto removed = without_member(text, container_key(client), name);
    if (!removed) return std::unexpected(std::move(removed.error()));
    if (*removed) text = std::move(**removed);
  }
  if (text == *current) return MaybeText{};
  return MaybeText{std::move(text)};
}

ConfigResult<bool> write_json_entries(const std::filesystem::path& path, Client client, std::string_view container,
                                      std::string_view command, const EntryPlan& plan) {
  return edit_config(path, [&](const MaybeText& text) {
    return json_with_entries(text, client, container, command, plan);
  });
}

ConfigResult<bool> remove_json_entries(const std::filesystem::path& path, Client client) {
  return edit_config(path, [&](const MaybeText& text) { return json_without_entries(text, client); });
}

}  // namespace qarn_agent::connect
