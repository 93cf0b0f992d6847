// The app's server tables in Codex's config.toml. toml++ reads the meaning
// (is "mcp_servers" a table, what does an entry hold) and checks every
// result; the layout scanner says where the text lies, and changes are
// spliced into the text so that nothing else moves.
#include "qarn_agent/connect/codex_toml.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "connect/toml_layout.hpp"
#include "toml_text.hpp"

namespace qarn_agent::connect {
namespace {

namespace layout = toml_layout;

constexpr std::string_view kServersKey = "mcp_servers";
constexpr std::string_view kApprovalKey = "default_tools_approval_mode";
constexpr std::string_view kServersNotTable =
    "Codex's config.toml has an mcp_servers entry that is not a table, so it was left unchanged.";

std::string codex_unreadable(std::string_view why) {
  return fmt::format("Codex's config.toml could not be read, so it was left unchanged: {}", why);
}

// A change of ours that toml++ would not read back is never written.
std::string codex_edit_broke() {
  return "Codex's config.toml could not be changed safely, so it was left unchanged. Use Copy config to add the "
         "entry by hand.";
}

ConfigResult<toml::table> parse_codex(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& error) {
    const auto& where = error.source().begin;
    return std::unexpected(
        codex_unreadable(fmt::format("{} (line {}, column {})", error.description(), where.line, where.column)));
  }
}

std::vector<std::string> string_elements(const toml::node* node) {
  std::vector<std::string> out;
  if (const auto* array = node ? node->as_array() : nullptr) {
    for (const auto& element : *array) {
      if (auto text = element.value<std::string>()) out.push_back(*text);
    }
  }
  return out;
}

bool args_equal(const toml::node* node, const std::vector<std::string>& args) {
  const auto* array = node ? node->as_array() : nullptr;
  if (!array || array->size() != args.size()) return false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto text = (*array)[i].value<std::string>();
    if (!(*array)[i].is_string() || !text || *text != args[i]) return false;
  }
  return true;
}

struct Splice {
  std::size_t from = 0;
  std::size_t to = 0;
  std::string text;
};

// Splices that do not overlap, applied in order of position (those at one
// position in the order given).
std::string apply_splices(std::string_view text, std::vector<Splice> splices) {
  std::stable_sort(splices.begin(), splices.end(), [](const Splice& a, const Splice& b) { return a.from < b.from; });
  std::string out;
  std::size_t cursor = 0;
  for (const auto& splice : splices) {
    out.append(text.substr(cursor, splice.from - cursor)).append(splice.text);
    cursor = std::max(cursor, splice.to);
  }
  return out.append(text.substr(cursor));
}

// A line break in front of `text` when it would otherwise join the line
// that ends at `at`.
std::string on_own_line(std::string_view document, std::size_t at, std::string text) {
  if (at > 0 && document[at - 1] != '\n') return "\n" + text;
  return text;
}

std::string entry_lines(std::string_view command, const std::vector<std::string>& args, bool with_command,
                        bool with_args, bool with_mode) {
  std::string out;
  if (with_command) out += fmt::format("command = {}\n", toml_string(command));
  if (with_args) out += fmt::format("args = {}\n", toml_string_array(args));
  if (with_mode) out += fmt::format("{} = {}\n", kApprovalKey, toml_string("writes"));
  return out;
}

std::string entry_inline(std::string_view command, const std::vector<std::string>& args) {
  return fmt::format("{{ command = {}, args = {}, {} = {} }}", toml_string(command), toml_string_array(args),
                     kApprovalKey, toml_string("writes"));
}

layout::KeyPath joined(const layout::KeyPath& a, const layout::KeyPath& b) {
  layout::KeyPath out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

const layout::KeyValue* find_key_value(const layout::Document& doc, const layout::KeyPath& full) {
  for (const auto& table : doc.tables) {
    for (const auto& item : table.items) {
      if (joined(table.path, item.key) == full) return &item;
    }
  }
  return nullptr;
}

const layout::Table* find_header(const layout::Document& doc, const layout::KeyPath& path) {
  for (std::size_t i = 1; i < doc.tables.size(); ++i) {
    if (!doc.tables[i].array && doc.tables[i].path == path) return &doc.tables[i];
  }
  return nullptr;
}

bool has_comment_line(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const auto line = text.substr(start, end - start);
    const auto first = line.find_first_not_of(" \t");
    if (first != std::string_view::npos && line[first] == '#') return true;
    start = end + 1;
  }
  return false;
}

std::string_view without_leading_breaks(std::string_view text) {
  const auto first = text.find_first_not_of("\r\n");
  return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

// Splices that replace the values of "command" and "args" among an
// entry's keys (key-value lines or inline members), and which of the two
// are missing.
struct KeySplices {
  std::vector<Splice> splices;
  bool missing_command = false;
  bool missing_args = false;
};

template <class Item>
KeySplices value_splices(const std::vector<Item>& items, std::string_view command, const std::vector<std::string>& args,
                         bool set_command, bool set_args) {
  KeySplices out{.missing_command = set_command, .missing_args = set_args};
  for (const auto& item : items) {
    if (item.key.size() != 1) continue;
    if (set_command && item.key[0] == "command") {
      out.splices.push_back({item.value_start, item.value_end, toml_string(command)});
      out.missing_command = false;
    } else if (set_args && item.key[0] == "args") {
      out.splices.push_back({item.value_start, item.value_end, toml_string_array(args)});
      out.missing_args = false;
    }
  }
  return out;
}

// The splices that set the missing or different keys of an entry table.
std::vector<Splice> table_entry_splices(std::string_view text, const layout::Table& table, std::string_view command,
                                        const std::vector<std::string>& args, bool set_command, bool set_args,
                                        bool add_mode) {
  auto keys = value_splices(table.items, command, args, set_command, set_args);
  const auto lines = entry_lines(command, args, keys.missing_command, keys.missing_args, add_mode);
  if (!lines.empty()) keys.splices.push_back({table.body_end, table.body_end, on_own_line(text, table.body_end, lines)});
  return keys.splices;
}

std::vector<Splice> inline_entry_splices(std::string_view text, std::size_t open, std::string_view command,
                                         const std::vector<std::string>& args, bool set_command, bool set_args,
                                         bool add_mode) {
  const auto table = layout::scan_inline(text, open);
  auto keys = value_splices(table.members, command, args, set_command, set_args);
  std::vector<std::string> added;
  if (keys.missing_command) added.push_back("command = " + toml_string(command));
  if (keys.missing_args) added.push_back("args = " + toml_string_array(args));
  if (add_mode) added.push_back(fmt::format("{} = {}", kApprovalKey, toml_string("writes")));
  if (added.empty()) return keys.splices;
  std::string joined_members;
  for (const auto& member : added) joined_members += (joined_members.empty() ? "" : ", ") + member;
  if (table.members.empty()) {
    keys.splices.push_back({table.open + 1, table.close, " " + joined_members + " "});
  } else {
    keys.splices.push_back({table.members.back().value_end, table.members.back().value_end, ", " + joined_members});
  }
  return keys.splices;
}

// Removes member `name` of the inline table opening at `open`.
std::string without_inline_member(std::string_view text, std::size_t open, std::string_view name) {
  const auto table = layout::scan_inline(text, open);
  const auto& members = table.members;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (members[i].key != layout::KeyPath{std::string(name)}) continue;
    if (members.size() == 1) return apply_splices(text, {{table.open + 1, table.close, ""}});
    if (i + 1 < members.size()) return apply_splices(text, {{members[i].key_start, members[i + 1].key_start, ""}});
    return apply_splices(text, {{members[i - 1].value_end, members[i].value_end, ""}});
  }
  return std::string(text);
}

ConfigResult<std::string> checked(std::string text) {
  if (!parse_codex(text)) return std::unexpected(codex_edit_broke());
  return text;
}

}  // namespace

ConfigResult<std::vector<Entry>> codex_entries(std::string_view text) {
  auto doc = parse_codex(text);
  if (!doc) return std::unexpected(std::move(doc.error()));
  std::vector<Entry> entries;
  const toml::node* servers = doc->get(kServersKey);
  if (!servers) return entries;
  if (!servers->is_table()) return std::unexpected(std::string(kServersNotTable));
  for (std::string_view name : kAppEntryNames) {
    const auto* table = servers->as_table()->get_as<toml::table>(name);
    if (!table) continue;
    Entry entry{.name = std::string(name)};
    if (const auto* command = table->get("command"); command && command->is_string()) {
      entry.command = command->value<std::string>();
    }
    entry.args = string_elements(table->get("args"));
    entry.approval_mode_set = table->contains(kApprovalKey);
    entries.push_back(std::move(entry));
  }
  return entries;
}

ConfigResult<MaybeText> codex_with_entries(const MaybeText& current, std::string_view command, const EntryPlan& plan) {
  std::string text = current.value_or("");
  auto existing = codex_entries(text);
  if (!existing) return std::unexpected(std::move(existing.error()));
  bool changed = false;
  for (const auto& planned : plan(*existing)) {
    auto upserted = install::upsert_codex_entry(text, planned.name, command, planned.args);
    if (!upserted) return std::unexpected(std::move(upserted.error()));
    changed = changed || *upserted;
  }
  if (!changed) return MaybeText{};
  return MaybeText{std::move(text)};
}

ConfigResult<MaybeText> codex_without_entries(const MaybeText& current) {
  std::string text = current.value_or("");
  auto doc = parse_codex(text);
  if (!doc) return std::unexpected(std::move(doc.error()));
  const toml::node* servers_node = doc->get(kServersKey);
  if (!servers_node || !servers_node->is_table()) return MaybeText{};
  const toml::table& servers = *servers_node->as_table();
  std::vector<std::string_view> present;
  for (std::string_view name : kAppEntryNames) {
    if (servers.contains(name)) present.push_back(name);
  }
  if (present.empty()) return MaybeText{};
  const bool now_empty = servers.size() == present.size();
  const bool root_has_others = doc->size() > 1;

  if (servers.is_inline()) {
    // mcp_servers = { ... } on one line of the root: no tables to move.
    // The line found points into its scan, which must outlive it.
    for (std::string_view name : present) {
      const auto scanned = layout::scan(text);
      const auto* line = find_key_value(scanned, {std::string(kServersKey)});
      if (line) text = without_inline_member(text, line->value_start, name);
    }
    if (now_empty && root_has_others) {
      const auto scanned = layout::scan(text);
      if (const auto* line = find_key_value(scanned, {std::string(kServersKey)})) {
        text = apply_splices(text, {{line->line_start, line->line_end, ""}});
      }
    }
    auto result = checked(std::move(text));
    if (!result) return std::unexpected(std::move(result.error()));
    return MaybeText{std::move(*result)};
  }

  const auto doc_layout = layout::scan(text);
  const auto& tables = doc_layout.tables;
  std::vector<Splice> splices;
  std::vector<bool> removed(tables.size(), false);
  // Comments written above a removed entry, with the index of its table.
  std::vector<std::pair<std::size_t, std::string>> set_aside;
  for (std::string_view name : present) {
    const layout::KeyPath prefix{std::string(kServersKey), std::string(name)};
    for (std::size_t i = 1; i < tables.size(); ++i) {
      if (!layout::starts_with_path(tables[i].path, prefix)) continue;
      removed[i] = true;
      splices.push_back({tables[i].leading_start, tables[i].body_end, ""});
      const auto leading =
          std::string_view(text).substr(tables[i].leading_start, tables[i].header_start - tables[i].leading_start);
      if (tables[i].path == prefix && !tables[i].array && has_comment_line(leading)) {
        set_aside.emplace_back(i, std::string(leading));
      }
    }
    for (std::size_t i = 0; i < tables.size(); ++i) {
      if (removed[i]) continue;
      for (const auto& item : tables[i].items) {
        if (layout::starts_with_path(joined(tables[i].path, item.key), prefix)) {
          splices.push_back({item.line_start, item.line_end, ""});
        }
      }
    }
  }

  std::vector<Splice> closing;
  if (now_empty && !root_has_others) {
    // The file keeps an empty [mcp_servers] rather than being left empty.
    if (!find_header(doc_layout, {std::string(kServersKey)})) {
      closing.push_back({doc_layout.trailing_start, doc_layout.trailing_start,
                         on_own_line(text, doc_layout.trailing_start, fmt::format("[{}]\n", kServersKey))});
    }
  } else if (now_empty) {
    for (std::size_t i = 1; i < tables.size(); ++i) {
      if (tables[i].path == layout::KeyPath{std::string(kServersKey)}) {
        removed[i] = true;
        splices.push_back({tables[i].leading_start, tables[i].body_end, ""});
      }
    }
  }

  std::map<std::size_t, std::string> new_leading;
  std::string appended;
  for (auto& [index, moved] : set_aside) {
    std::optional<std::size_t> target;
    for (std::size_t j = index + 1; j < tables.size() && !target; ++j) {
      if (!removed[j]) target = j;
    }
    if (!target) {
      appended += moved;
      continue;
    }
    const auto& t = tables[*target];
    auto [slot, fresh] = new_leading.try_emplace(
        *target, std::string(std::string_view(text).substr(t.leading_start, t.header_start - t.leading_start)));
    slot->second = moved + std::string(without_leading_breaks(slot->second));
  }
  for (const auto& [index, leading] : new_leading) {
    splices.push_back({tables[index].leading_start, tables[index].header_start, leading});
  }
  splices.insert(splices.end(), closing.begin(), closing.end());
  std::string out = apply_splices(text, std::move(splices));
  if (!appended.empty()) out += on_own_line(out, out.size(), appended);
  auto result = checked(std::move(out));
  if (!result) return std::unexpected(std::move(result.error()));
  return MaybeText{std::move(*result)};
}

ConfigResult<bool> write_codex_entries(const std::filesystem::path& path, std::string_view command,
                                       const EntryPlan& plan) {
  return edit_config(path, [&](const MaybeText& text) { return codex_with_entries(text, command, plan); });
}

ConfigResult<bool> remove_codex_entries(const std::filesystem::path& path) {
  return edit_config(path, [](const MaybeText& text) { return codex_without_entries(text); });
}

}  // namespace qarn_agent::connect

namespace qarn_agent::install {

namespace layout = connect::toml_layout;

connect::ConfigResult<bool> upsert_codex_entry(std::string& document, std::string_view name, std::string_view command,
                                               const std::vector<std::string>& args) {
  using connect::ConfigResult;
  auto doc = connect::parse_codex(document);
  if (!doc) return std::unexpected(std::move(doc.error()));
  const auto scanned = layout::scan(document);
  const std::string servers_key(connect::kServersKey);
  const layout::KeyPath entry_path{servers_key, std::string(name)};
  const std::string header = fmt::format("[{}.{}]\n", servers_key, layout::key_text(name));
  const auto new_table = connect::entry_lines(command, args, true, true, true);

  const toml::node* servers_node = doc->get(connect::kServersKey);
  std::vector<connect::Splice> splices;
  if (!servers_node) {
    const auto at = scanned.trailing_start;
    // A new table is set off by a blank line unless it opens the file.
    const std::string gap = at == 0 ? "" : "\n";
    splices.push_back({at, at, connect::on_own_line(document, at, gap + header + new_table)});
  } else if (!servers_node->is_table()) {
    return std::unexpected(std::string(connect::kServersNotTable));
  } else if (const toml::node* entry = servers_node->as_table()->get(name); !entry) {
    if (servers_node->as_table()->is_inline()) {
      const auto* line = connect::find_key_value(scanned, {servers_key});
      if (!line) return std::unexpected(connect::codex_edit_broke());
      const auto table = layout::scan_inline(document, line->value_start);
      const std::string member = layout::key_text(name) + " = " + connect::entry_inline(command, args);
      if (table.members.empty()) {
        splices.push_back({table.open + 1, table.close, " " + member + " "});
      } else {
        splices.push_back({table.members.back().value_end, table.members.back().value_end, ", " + member});
      }
    } else {
      std::size_t at = scanned.trailing_start;
      for (std::size_t i = 1; i < scanned.tables.size(); ++i) {
        if (layout::starts_with_path(scanned.tables[i].path, {servers_key})) at = scanned.tables[i].body_end;
      }
      splices.push_back({at, at, connect::on_own_line(document, at, (at == 0 ? "" : "\n") + header + new_table)});
    }
  } else if (!entry->is_table()) {
    return std::unexpected(
        fmt::format("Codex's config.toml has a {} entry that is not a table, so it was left unchanged.", name));
  } else {
    const auto& table = *entry->as_table();
    const bool set_command = table.get("command") == nullptr || !table.get("command")->is_string() ||
                             table.get("command")->value<std::string>() != command;
    const bool set_args = !connect::args_equal(table.get("args"), args);
    const bool add_mode = !table.contains(connect::kApprovalKey);
    if (!set_command && !set_args && !add_mode) return false;
    if (const auto* header_table = connect::find_header(scanned, entry_path)) {
      splices = connect::table_entry_splices(document, *header_table, command, args, set_command, set_args, add_mode);
    } else if (const auto* line = connect::find_key_value(scanned, entry_path);
               line && document[line->value_start] == '{') {
      splices = connect::inline_entry_splices(document, line->value_start, command, args, set_command, set_args, add_mode);
    } else if (const auto* servers_line = connect::find_key_value(scanned, {servers_key});
               servers_line && document[servers_line->value_start] == '{') {
      const auto servers_table = layout::scan_inline(document, servers_line->value_start);
      for (const auto& member : servers_table.members) {
        if (member.key == layout::KeyPath{std::string(name)} && document[member.value_start] == '{') {
          splices = connect::inline_entry_splices(document, member.value_start, command, args, set_command, set_args,
                                                  add_mode);
        }
      }
    }
    if (splices.empty()) {
      // Written with dotted keys spread over other tables: no single place
      // to put the keys.
      return std::unexpected(fmt::format(
          "Codex's config.toml has its {} entry written in a way Orvek cannot change safely, so it was left "
          "unchanged. Use Copy config to add the entry by hand.",
          name));
    }
  }
  auto result = connect::checked(connect::apply_splices(document, std::move(splices)));
  if (!result) return std::unexpected(std::move(result.error()));
  document = std::move(*result);
  return true;
}

}  // namespace qarn_agent::install
