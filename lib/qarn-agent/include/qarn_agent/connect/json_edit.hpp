// Editing the app's entry in an agent application's JSON configuration
// without re-serializing the file: the JSON is parsed only for byte
// positions, and newly rendered text is spliced in with its neighbours'
// indentation, so every byte outside the edited member stays as it was.
// Positions are byte offsets into the normalized text (see safe_edit.hpp).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qarn_agent/connect/client.hpp"
#include "qarn_agent/connect/entries.hpp"
#include "qarn_agent/connect/safe_edit.hpp"

namespace qarn_agent::connect {

struct Member {
  std::string key;  // unescaped
  std::size_t key_at = 0;  // the key's opening quote
  std::size_t value_start = 0;
  std::size_t value_end = 0;  // one past the value's last byte
};

struct Obj {
  std::vector<Member> members;  // in file order; a repeated key twice
  std::size_t start = 0;        // the opening brace
  std::size_t end = 0;          // the closing brace

  // The index of `key`; a repeated `key` is refused.
  static ConfigResult<std::optional<std::size_t>> find(const std::vector<Member>& members, std::string_view key);
};

// How rendered object text is laid out; no style renders on one line.
struct Style {
  std::string indent;  // in front of the member whose value this is
  std::string unit;    // one step of indentation
};
using MaybeStyle = std::optional<Style>;

// Renders a member's new value from its old value text (none when new).
using RenderValue = std::function<std::string(std::optional<std::string_view> old, const MaybeStyle& style)>;

// "This file could not be read safely, so it was left unchanged ({why}). Use
// Copy config to add the entry by hand."
std::string unsafe_json(std::string_view why);

ConfigResult<Obj> json_top(std::string_view text);
ConfigResult<std::optional<Obj>> json_container(std::string_view text, const Obj& top, std::string_view key);
std::optional<Obj> parse_obj(std::string_view text, std::size_t start, std::size_t end);

std::string json_str(std::string_view text);
std::optional<std::string> indent_before(std::string_view text, std::size_t position);
std::string line_indent(std::string_view text, std::size_t position);
MaybeStyle style_at(std::string_view text, std::size_t position, std::string_view unit);
// The indentation of the top-level object's first member, else two spaces.
std::string indent_unit(std::string_view text, const Obj& top);

std::string render_args(const std::vector<std::string>& args, bool styled);
std::string render_object(const std::vector<std::pair<std::string, std::string>>& members, const MaybeStyle& style);
std::string render_entry(Client client, std::optional<std::string_view> old, std::string_view command,
                         const std::vector<std::string>& args, const MaybeStyle& style);

ConfigResult<std::string> json_set(std::string_view text, const Obj& obj, std::string_view key, std::string_view unit,
                                   const RenderValue& render);

ConfigResult<std::vector<Entry>> json_entries(std::string_view text, std::string_view container);

// The change functions of `edit_config`, and the edits that run them.
ConfigResult<MaybeText> json_with_entries(const MaybeText& text, Client client, std::string_view container,
                                          std::string_view command, const EntryPlan& plan);
ConfigResult<MaybeText> json_without_entries(const MaybeText& text, Client client);
ConfigResult<bool> write_json_entries(const std::filesystem::path& path, Client client, std::string_view container,
                                      std::string_view command, const EntryPlan& plan);
ConfigResult<bool> remove_json_entries(const std::filesystem::path& path, Client client);

}  // namespace qarn_agent::connect
