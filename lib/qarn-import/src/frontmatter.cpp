#include "qarn_import/frontmatter.hpp"

#include "qarn_import/json_reader.hpp"
#include "qarn_import/unicode.hpp"
#include "qarn_support/text.hpp"

namespace qarn_import {
namespace {

// Tracks quoted stretches the way note tools' values use them: a double
// quote or an apostrophe opens a stretch that the same character closes. An
// apostrophe inside a word opens one too; that is what the files rely on.
class QuoteTracker {
 public:
  // Feeds one byte; true while the byte lies outside any quoted stretch
  // (quote characters themselves count as inside).
  bool outside_after(char c) {
    if (open_) {
      if (c == open_) open_ = 0;
      return false;
    }
    if (c == '"' || c == '\'') {
      open_ = c;
      return false;
    }
    return true;
  }

 private:
  char open_ = 0;
};

// Splits an inline list's inside at commas outside quotes.
std::vector<std::string> inline_list(std::string_view raw) {
  std::string_view inner = uni::trim(raw);
  while (!inner.empty() && inner.front() == '[') inner.remove_prefix(1);
  while (!inner.empty() && inner.back() == ']') inner.remove_suffix(1);
  std::vector<std::string> items;
  QuoteTracker quotes;
  std::size_t start = 0;
  auto take = [&](std::size_t end) {
    auto item = frontmatter::unquote(inner.substr(start, end - start));
    if (!item.empty()) items.push_back(std::move(item));
  };
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (quotes.outside_after(inner[i]) && inner[i] == ',') {
      take(i);
      start = i + 1;
    }
  }
  take(inner.size());
  return items;
}

bool is_block_marker(std::string_view raw) {
  return raw == "|" || raw == ">" || raw == "|-" || raw == "|+" || raw == ">-" || raw == ">+";
}

bool is_blank(std::string_view line) { return uni::trim(line).empty(); }

std::string read_block(const std::vector<std::string_view>& lines, std::size_t& i, bool folded) {
  std::vector<std::string_view> block;
  while (i < lines.size() && (lines[i].starts_with(' ') || is_blank(lines[i]))) {
    block.push_back(uni::trim(lines[i]));
    ++i;
  }
  while (!block.empty() && block.back().empty()) block.pop_back();
  std::string out;
  if (!folded) {
    for (std::size_t k = 0; k < block.size(); ++k) {
      if (k) out.push_back('\n');
      out.append(block[k]);
    }
    return out;
  }
  // Folded: lines of a paragraph join with a space, paragraphs with a line
  // feed; every empty line ends a paragraph, so two in a row leave an empty
  // one.
  std::vector<std::string> paragraphs(1);
  for (auto line : block) {
    if (line.empty()) {
      paragraphs.emplace_back();
      continue;
    }
    if (!paragraphs.back().empty()) paragraphs.back().push_back(' ');
    paragraphs.back().append(line);
  }
  for (std::size_t k = 0; k < paragraphs.size(); ++k) {
    if (k) out.push_back('\n');
    out.append(paragraphs[k]);
  }
  return out;
}

Value read_block_list(const std::vector<std::string_view>& lines, std::size_t& i) {
  std::vector<std::string> items;
  while (i < lines.size() && !lines[i].empty() && (lines[i].starts_with(' ') || lines[i].starts_with("- "))) {
    std::string_view t = uni::trim(lines[i]);
    if (t.size() > 1 && t.starts_with("- "))
      items.push_back(frontmatter::unquote(frontmatter::strip_comment(t.substr(2))));
    ++i;
  }
  if (items.empty()) return Value(std::string());
  return Value(std::move(items));
}

FrontMatter read_lines(const std::vector<std::string_view>& lines) {
  FrontMatter fm;
  std::size_t i = 0;
  while (i < lines.size()) {
    std::string_view line = lines[i++];
    std::string_view t = uni::trim(line);
    if (t.empty() || t.starts_with('#') || line.starts_with(' ')) continue;
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view key = uni::trim(line.substr(0, colon));
    if (key.empty() || key.find(' ') != std::string_view::npos) continue;
    std::string raw = frontmatter::strip_comment(uni::trim(line.substr(colon + 1)));
    Value value;
    if (!raw.empty() && raw.front() == '[' && raw.back() == ']') {
      value = Value(inline_list(raw));
    } else if (is_block_marker(raw)) {
      value = Value(read_block(lines, i, raw[0] == '>'));
    } else if (!raw.empty()) {
      std::string text = frontmatter::unquote(raw);
      while (i < lines.size() && lines[i].size() >= 2 && lines[i].starts_with("  ") &&
             !uni::trim(lines[i]).starts_with("- ")) {
        text.push_back(' ');
        text.append(uni::trim(lines[i]));
        ++i;
      }
      value = Value(std::move(text));
    } else {
      value = read_block_list(lines, i);
    }
    fm.set(qarn_support::ascii_lower(key), std::move(value));
  }
  return fm;
}

}  // namespace

std::vector<std::string> Value::items() const {
  if (const auto* l = list()) return *l;
  const auto* t = text();
  if (uni::trim(*t).empty()) return {};
  return {*t};
}

const Value* FrontMatter::value(std::string_view key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

std::optional<std::string> FrontMatter::get(std::string_view key) const {
  const Value* v = value(key);
  if (!v) return std::nullopt;
  std::string joined;
  if (const auto* l = v->list()) {
    for (std::size_t k = 0; k < l->size(); ++k) {
      if (k) joined.append(", ");
      joined.append((*l)[k]);
    }
  } else {
    joined = *v->text();
  }
  std::string_view t = uni::trim(joined);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

namespace frontmatter {

std::pair<FrontMatter, std::string> split(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  auto no_front_matter = [&] { return std::pair{FrontMatter{}, std::string(text)}; };
  const char brk = uni::line_break(text);
  auto first_nl = text.find(brk);
  if (first_nl == std::string_view::npos || uni::trim_end(text.substr(0, first_nl)) != "---")
    return no_front_matter();
  // Each line of the block to `each`, and where the body starts after the
  // closing fence; none when the block never closes.
  auto walk_block = [&](auto&& each) -> std::optional<std::size_t> {
    for (std::size_t pos = first_nl + 1; pos < text.size();) {
      auto nl = text.find(brk, pos);
      std::size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
      std::string_view line = uni::trim_end(text.substr(pos, next - pos));
      pos = next;
      if (line == "---" || line == "...") return pos;
      each(line);
    }
    return std::nullopt;
  };
  // The fence is found before any line is kept, so a file that opens a block
  // and never closes it costs nothing however long it is.
  std::size_t line_count = 0;
  auto body_start = walk_block([&](std::string_view) { ++line_count; });
  if (!body_start) return no_front_matter();
  std::vector<std::string_view> lines;
  lines.reserve(line_count);
  walk_block([&](std::string_view line) { lines.push_back(line); });
  return std::pair{read_lines(lines), std::string(text.substr(*body_start))};
}

std::string strip_comment(std::string_view value) {
  QuoteTracker quotes;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (!quotes.outside_after(value[i]) || value[i] != '#') continue;
    bool after_space = false;
    if (i > 0) {
      auto prev = uni::before(value, i);
      after_space = prev.valid && uni::is_space(prev.cp);
    }
    if (i == 0 || after_space) return std::string(uni::trim_end(value.substr(0, i)));
  }
  return std::string(value);
}

std::string unquote(std::string_view text) {
  std::string_view t = uni::trim(text);
  if (t.size() < 2) return std::string(t);
  if (t.front() == '\'' && t.back() == '\'') return uni::replace_all(t.substr(1, t.size() - 2), "''", "'");
  if (t.front() == '"' && t.back() == '"') {
    // A value the program wrote is a JSON string (its "<" as "\u003c" and
    // so on, which YAML reads the same way); a hand-written one that is not
    // valid JSON keeps the two escapes people type.
    json::Reader reader(t);
    if (auto decoded = reader.read_string()) {
      reader.finish();
      if (reader.ok()) return *decoded;
    }
    auto inner = uni::replace_all(t.substr(1, t.size() - 2), "\\\"", "\"");
    return uni::replace_all(inner, "\\\\", "\\");
  }
  return std::string(t);
}

}  // namespace frontmatter
}  // namespace qarn_import
