// Quoting, defusing, front-matter building and reading, and wikilinks for the
// notes folder's pages.
#include "qarn_agent/brain/folder/grammar.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "qarn_core/export/text_parts.hpp"
#include "qarn_core/naming/views.hpp"
#include "qarn_import/json_reader.hpp"
#include "qarn_support/text.hpp"

namespace qarn_agent::brain::folder {
namespace {

constexpr std::string_view kFence = "---";

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The whole text as one JSON string, or none.
std::optional<std::string> json_string(std::string_view text) {
  qarn_import::json::Reader reader(text);
  if (reader.peek() != qarn_import::json::Reader::Kind::String) return std::nullopt;
  auto value = reader.read_string();
  reader.finish();
  if (!reader.ok() || !value) return std::nullopt;
  return value;
}

std::string_view strip_quote_marks(std::string_view text) {
  const auto is_mark = [](char c) { return c == '"' || c == '\''; };
  while (!text.empty() && is_mark(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_mark(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

// A renderer that does not know front matter shows it as a paragraph, so a
// value must hold no tag and no link: "<", ">" and "&" are written as
// escapes, and so is the "(" that would follow a link's "]"; YAML and JSON
// read each back as the character itself. A wikilink's "]]" is kept.
std::string quote(std::string_view text) {
  std::string dumped;
  try {
    dumped = nlohmann::json(std::string(text)).dump();
  } catch (const nlohmann::json::exception&) {
    return "\"\"";
  }
  std::string out;
  out.reserve(dumped.size());
  for (std::size_t i = 0; i < dumped.size(); ++i) {
    const char c = dumped[i];
    if (c == '<') out += "\\u003c";
    else if (c == '>') out += "\\u003e";
    else if (c == '&') out += "\\u0026";
    else if (c == '(' && i > 0 && dumped[i - 1] == ']') out += "\\u0028";
    else out += c;
  }
  return out;
}

std::string words(std::string_view text) { return qarn_core::export_::as_words(one_line(text)); }

std::string defuse(std::string_view text) {
  return replace_all(replace_all(std::string(text), kBeginMarker, kDefusedBeginMarker), kEndMarker,
                     kDefusedEndMarker);
}

Fm::Fm(std::string_view id) : text_(fmt::format("---\norvek_id: {}\n", quote(id))) {}

Fm Fm::bare(std::string_view key, std::string_view value) && {
  text_ += fmt::format("{}: {}\n", key, value);
  return std::move(*this);
}

Fm Fm::str(std::string_view key, std::string_view value) && {
  text_ += fmt::format("{}: {}\n", key, quote(value));
  return std::move(*this);
}

Fm Fm::opt(std::string_view key, const std::optional<std::string>& value) && {
  if (!value) return std::move(*this);
  const auto line = one_line(*value);
  if (line.empty()) return std::move(*this);
  text_ += fmt::format("{}: {}\n", key, quote(line));
  return std::move(*this);
}

Fm Fm::list(std::string_view key, const std::vector<std::string>& items) && {
  if (items.empty()) {
    text_ += fmt::format("{}: []\n", key);
    return std::move(*this);
  }
  text_ += fmt::format("{}:\n", key);
  for (const auto& item : items) text_ += fmt::format("  - {}\n", quote(item));
  return std::move(*this);
}

std::string Links::link(std::string_view path, std::string_view alias) const {
  if (path.size() > 2 && path.ends_with(".md")) path.remove_suffix(3);
  std::string clean = one_line(alias);
  for (char& c : clean) {
    if (c == '|') c = '-';
    if (c == '[') c = '(';
    if (c == ']') c = ')';
  }
  return fmt::format("[[{}{}|{}]]", prefix, path, qarn_core::export_::markup_escaped(clean));
}

std::optional<std::string> Links::person(const std::string& id) const {
  const auto it = people.find(id);
  if (it == people.end()) return std::nullopt;
  return link(it->second.first, it->second.second);
}

std::optional<std::string> Links::meeting(const std::string& id) const {
  const auto it = meetings.find(id);
  if (it == meetings.end()) return std::nullopt;
  return link(it->second.first, it->second.second);
}

std::string speaker_label(std::string_view key, std::optional<std::uint32_t> ordinal) {
  if (key == "others") return "Others";
  if (key == "you") return "You";
  if (key == "unknown") return "Unknown";
  return ordinal ? qarn_core::naming::views::speaker_label(*ordinal) : std::string("Speaker");
}

std::optional<std::string_view> frontmatter(std::string_view page) {
  std::string_view rest;
  if (page.starts_with("---\n")) {
    rest = page.substr(4);
  } else if (page.starts_with("---\r\n")) {
    rest = page.substr(5);
  } else {
    return std::nullopt;
  }
  if (rest.starts_with(kFence)) return rest.substr(0, 0);
  const auto close = rest.find("\n---");
  if (close == std::string_view::npos) return std::nullopt;
  return rest.substr(0, close);
}

std::optional<std::string> frontmatter_value(std::string_view page, std::string_view key) {
  const auto block = frontmatter(page);
  if (!block) return std::nullopt;
  for (const auto line : text_lines(*block)) {
    if (!line.starts_with(key) || line.substr(key.size(), 1) != ":") continue;
    const auto value = qarn_support::trim(line.substr(key.size() + 1));
    if (auto decoded = json_string(value)) return decoded;
    return std::string(strip_quote_marks(value));
  }
  return std::nullopt;
}

bool is_transcript_of(std::string_view page, std::string_view meeting_id) {
  return frontmatter_value(page, "orvek_id") == meeting_id && frontmatter_value(page, "type") == "transcript";
}

std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r') && end != std::string_view::npos) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace qarn_agent::brain::folder
