// Byte positions in a JSON configuration text, and the rendering and
// splicing of the app's entry into it.
#include "qarn_agent/connect/json_edit.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "qarn_import/json_reader.hpp"

namespace qarn_agent::connect {
namespace {

constexpr std::string_view kTextBom = "\xEF\xBB\xBF";
constexpr std::string_view kJsonSpace = " \t\r\n";
constexpr std::string_view kDefaultIndentUnit = "  ";

// Accepts exactly one JSON value and keeps the reader's description of the
// first syntax error; nothing is built.
class SyntaxCheck final : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    std::string_view what = ex.what();
    // "[json.exception.parse_error.101] parse error at line 1, ..." -> "parse error at line 1, ..."
    if (what.starts_with('[')) {
      if (auto close = what.find("] "); close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    error = std::string(what);
    return false;
  }

  std::optional<std::string> error;
};

std::optional<std::string> syntax_error(std::string_view text) {
  SyntaxCheck check;
  const bool accepted = nlohmann::json::sax_parse(text, &check, nlohmann::json::input_format_t::json, true, false);
  if (accepted) return std::nullopt;
  return check.error.value_or("it is not valid JSON");
}

std::string escape_json_char(unsigned char c) {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\f': return "\\f";
    case '\r': return "\\r";
    default: return fmt::format("\\u{:04x}", c);
  }
}

}  // namespace

std::string unsafe_json(std::string_view why) {
  return fmt::format(
      "This file could not be read safely, so it was left unchanged ({}). Use Copy config to add the entry by hand.",
      why);
}

std::optional<Obj> parse_obj(std::string_view text, std::size_t start, std::size_t end) {
  if (end <= start || end > text.size() || text[start] != '{') return std::nullopt;
  const std::string_view span = text.substr(start, end - start);
  qarn_import::json::Reader reader(span);
  if (!reader.begin_object()) return std::nullopt;
  Obj obj{.start = start, .end = end - 1};
  std::size_t search_from = 1;
  while (auto key = reader.next_key()) {
    Member member{.key = std::string(*key)};
    member.key_at = start + span.find('"', search_from);
    (void)reader.peek();  // moves past the white space before the value
    member.value_start = start + reader.offset();
    reader.skip();
    member.value_end = start + reader.offset();
    search_from = reader.offset();
    obj.members.push_back(std::move(member));
  }
  if (!reader.ok()) return std::nullopt;
  return obj;
}

ConfigResult<std::optional<std::size_t>> Obj::find(const std::vector<Member>& members, std::string_view key) {
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (members[i].key != key) continue;
    if (found) {
      return std::unexpected(
          unsafe_json(fmt::format("it has the key {} twice, and apps differ on which one they use", key)));
    }
    found = i;
  }
  return found;
}

ConfigResult<Obj> json_top(std::string_view text) {
  std::size_t skipped = text.starts_with(kTextBom) ? kTextBom.size() : 0;
  if (auto error = syntax_error(text.substr(skipped))) return std::unexpected(unsafe_json(*error));
  const std::size_t first = text.find_first_not_of(kJsonSpace, skipped);
  const std::size_t last = text.find_last_not_of(kJsonSpace);
  if (first == std::string_view::npos || text[first] != '{') return std::unexpected(unsafe_json("it is not a JSON object"));
  auto obj = parse_obj(text, first, last + 1);
  // The syntax was accepted; only the reader's nesting limit is left.
  if (!obj) return std::unexpected(unsafe_json("it nests too deeply"));
  return std::move(*obj);
}

ConfigResult<std::optional<Obj>> json_container(std::string_view text, const Obj& top, std::string_view key) {
  auto index = Obj::find(top.members, key);
  if (!index) return std::unexpected(std::move(index.error()));
  if (!*index) return std::optional<Obj>{};
  const Member& member = top.members[**index];
  auto obj = parse_obj(text, member.value_start, member.value_end);
  if (!obj) return std::unexpected(unsafe_json(fmt::format("its {} entry is not an object", key)));
  return std::optional<Obj>{std::move(*obj)};
}

std::string json_str(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\' || byte < 0x20) {
      out += escape_json_char(byte);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

std::optional<std::string> indent_before(std::string_view text, std::size_t position) {
  const std::size_t line_break = text.rfind('\n', position == 0 ? 0 : position - 1);
  if (position == 0 || line_break == std::string_view::npos) return std::nullopt;
  const std::string_view run = text.substr(line_break + 1, position - line_break - 1);
  if (run.find_first_not_of(" \t") != std::string_view::npos) return std::nullopt;
  return std::string(run);
}

std::string line_indent(std::string_view text, std::size_t position) {
  const std::size_t line_break = position == 0 ? std::string_view::npos : text.rfind('\n', position - 1);
  const std::size_t line_start = line_break == std::string_view::npos ? 0 : line_break + 1;
  std::size_t end = line_start;
  while (end < position && (text[end] == ' ' || text[end] == '\t')) ++end;
  return std::string(text.substr(line_start, end - line_start));
}

MaybeStyle style_at(std::string_view text, std::size_t position, std::string_view unit) {
  auto indent = indent_before(text, position);
  if (!indent) return std::nullopt;
  return Style{.indent = std::move(*indent), .unit = std::string(unit)};
}

std::string indent_unit(std::string_view text, const Obj& top) {
  if (top.members.empty()) return std::string(kDefaultIndentUnit);
  auto indent = indent_before(text, top.members.front().key_at);
  if (!indent || indent->empty()) return std::string(kDefaultIndentUnit);
  return *indent;
}

std::string render_args(const std::vector<std::string>& args, bool styled) {
  std::string out = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += styled ? ", " : ",";
    out += json_str(args[i]);
  }
  return out + "]";
}

std::string render_object(const std::vector<std::pair<std::string, std::string>>& members, const MaybeStyle& style) {
  if (members.empty()) return "{}";
  std::string out = "{";
  if (!style) {
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i > 0) out += ",";
      out += json_str(members[i].first) + ":" + members[i].second;
    }
    return out + "}";
  }
  out += "\n";
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i > 0) out += ",\n";
    out += style->indent + style->unit + json_str(members[i].first) + ": " + members[i].second;
  }
  return out + "\n" + style->indent + "}";
}

std::string render_entry(Client client, std::optional<std::string_view> old, std::string_view command,
                         const std::vector<std::string>& args, const MaybeStyle& style) {
  const bool typed = wants_stdio_type(client);
  const std::string stdio = json_str("stdio");
  std::vector<std::pair<std::string, std::string>> members;
  bool saw_type = false, saw_command = false, saw_args = false;
  std::optional<Obj> old_obj;
  if (old) old_obj = parse_obj(*old, 0, old->size());
  if (old_obj) {
    for (const auto& member : old_obj->members) {
      std::string value(old->substr(member.value_start, member.value_end - member.value_start));
      if (member.key == "command") {
        saw_command = true;
        value = json_str(command);
      } else if (member.key == "args") {
        saw_args = true;
        value = render_args(args, style.has_value());
      } else if (member.key == "type" && typed) {
        saw_type = true;
        value = stdio;
      }
      members.emplace_back(member.key, std::move(value));
    }
  }
  if (typed && !saw_type) members.insert(members.begin(), {"type", stdio});
  if (!saw_command) members.emplace_back("command", json_str(command));
  if (!saw_args) members.emplace_back("args", render_args(args, style.has_value()));
  return render_object(members, style);
}

ConfigResult<std::string> json_set(std::string_view text, const Obj& obj, std::string_view key, std::string_view unit,
                                   const RenderValue& render) {
  auto index = Obj::find(obj.members, key);
  if (!index) return std::unexpected(std::move(index.error()));
  std::string out;
  if (*index) {
    const Member& member = obj.members[**index];
    const auto style = style_at(text, member.key_at, unit);
    const auto value = render(text.substr(member.value_start, member.value_end - member.value_start), style);
    out.append(text.substr(0, member.value_start)).append(value).append(text.substr(member.value_end));
    return out;
  }
  if (!obj.members.empty()) {
    const Member& first = obj.members.front();
    const Member& last = obj.members.back();
    const std::string_view lead = text.substr(obj.start + 1, first.key_at - obj.start - 1);
    const std::size_t key_close = text.rfind('"', first.value_start - 1);
    const std::string_view separator = text.substr(key_close + 1, first.value_start - key_close - 1);
    const auto value = render(std::nullopt, style_at(text, first.key_at, unit));
    out.append(text.substr(0, last.value_end)).append(",").append(lead).append(json_str(key));
    out.append(separator).append(value).append(text.substr(last.value_end));
    return out;
  }
  std::string inside;
  if (text.find('\n') != std::string_view::npos) {
    const std::string outer = line_indent(text, obj.start);
    const std::string inner = outer + std::string(unit);
    const auto value = render(std::nullopt, Style{.indent = inner, .unit = std::string(unit)});
    inside = "\n" + inner + json_str(key) + ": " + value + "\n" + outer;
  } else {
    inside = json_str(key) + ":" + render(std::nullopt, std::nullopt);
  }
  out.append(text.substr(0, obj.start + 1)).append(inside).append(text.substr(obj.end));
  return out;
}

}  // namespace qarn_agent::connect
