#include "connect/toml_layout.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>

#include "qarn_support/utf8.hpp"
#include "toml_text.hpp"

namespace qarn_agent::connect::toml_layout {
namespace {

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  char at(std::size_t i) const { return i < text_.size() ? text_[i] : '\0'; }

  std::size_t skip_blank(std::size_t i) const {
    while (at(i) == ' ' || at(i) == '\t') ++i;
    return i;
  }

  // White space, line breaks and comments, as inside arrays.
  std::size_t skip_space_and_comments(std::size_t i) const {
    for (;;) {
      const char c = at(i);
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++i;
      } else if (c == '#') {
        i = line_end(i);
      } else {
        return i;
      }
    }
  }

  // Past the next line break (or the end of the text).
  std::size_t line_end(std::size_t i) const {
    const auto lf = text_.find('\n', i);
    return lf == std::string_view::npos ? text_.size() : lf + 1;
  }

  std::size_t basic_string_end(std::size_t i) const {  // i: after the opening quote
    while (i < text_.size() && text_[i] != '"') i += text_[i] == '\\' ? 2 : 1;
    return std::min(i + 1, text_.size());
  }

  std::size_t multiline_end(std::size_t i, std::string_view quotes, bool escapes) const {
    while (i < text_.size()) {
      if (escapes && text_[i] == '\\') {
        i += 2;
        continue;
      }
      if (text_.substr(i, 3) == quotes) {
        std::size_t end = i + 3;
        // Up to two quotes may stand right before the closing delimiter.
        for (int extra = 0; extra < 2 && at(end) == quotes[0]; ++extra) ++end;
        return end;
      }
      ++i;
    }
    return text_.size();
  }

  std::size_t value_end(std::size_t i) const {
    const char c = at(i);
    if (text_.substr(i, 3) == "\"\"\"") return multiline_end(i + 3, "\"\"\"", true);
    if (text_.substr(i, 3) == "'''") return multiline_end(i + 3, "'''", false);
    if (c == '"') return basic_string_end(i + 1);
    if (c == '\'') {
      const auto close = text_.find('\'', i + 1);
      return close == std::string_view::npos ? text_.size() : close + 1;
    }
    if (c == '[') return array_end(i);
    if (c == '{') return std::min(inline_table(i).close + 1, text_.size());
    std::size_t end = i;
    while (end < text_.size() && std::string_view(",]}#\r\n").find(text_[end]) == std::string_view::npos) ++end;
    while (end > i && (text_[end - 1] == ' ' || text_[end - 1] == '\t')) --end;
    return end;
  }

  std::size_t array_end(std::size_t i) const {
    ++i;
    while (i < text_.size()) {
      i = skip_space_and_comments(i);
      if (at(i) == ']') return i + 1;
      i = skip_space_and_comments(value_end(i));
      if (at(i) == ',') ++i;
    }
    return text_.size();
  }

  InlineTable inline_table(std::size_t open) const {
    InlineTable table{.open = open, .close = text_.size()};
    std::size_t i = open + 1;
    while (i < text_.size()) {
      i = skip_space_and_comments(i);
      if (at(i) == '}') {
        table.close = i;
        return table;
      }
      InlineMember member{.key_start = i};
      i = key(i, member.key);
      if (at(i) == '=') ++i;
      member.value_start = skip_blank(i);
      member.value_end = value_end(member.value_start);
      i = skip_space_and_comments(member.value_end);
      if (at(i) == ',') ++i;
      table.members.push_back(std::move(member));
    }
    return table;
  }

  // Reads a dotted key into `parts`; returns the position after it and the
  // white space behind it.
  std::size_t key(std::size_t i, KeyPath& parts) const {
    for (;;) {
      i = skip_blank(i);
      std::string part;
      if (at(i) == '"') {
        const auto end = basic_string_end(i + 1);
        part = unescape(text_.substr(i + 1, end - i - 2));
        i = end;
      } else if (at(i) == '\'') {
        const auto close = text_.find('\'', i + 1);
        const auto end = close == std::string_view::npos ? text_.size() : close;
        part = std::string(text_.substr(i + 1, end - i - 1));
        i = std::min(end + 1, text_.size());
      } else {
        const auto start = i;
        while (i < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[i])) || text_[i] == '_' || text_[i] == '-')) ++i;
        part = std::string(text_.substr(start, i - start));
      }
      parts.push_back(std::move(part));
      i = skip_blank(i);
      if (at(i) != '.') return i;
      ++i;
    }
  }

  static std::string unescape(std::string_view raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '\\' || i + 1 >= raw.size()) {
        out.push_back(raw[i]);
        continue;
      }
      const char e = raw[++i];
      switch (e) {
        case 'b': out.push_back('\b'); break;
        case 't': out.push_back('\t'); break;
        case 'n': out.push_back('\n'); break;
        case 'f': out.push_back('\f'); break;
        case 'r': out.push_back('\r'); break;
        case 'e': out.push_back('\x1b'); break;
        case 'u':
        case 'U': {
          const std::size_t digits = e == 'u' ? 4 : 8;
          const auto hex = raw.substr(i + 1, digits);
          std::uint32_t code = 0;
          std::from_chars(hex.data(), hex.data() + hex.size(), code, 16);
          qarn_support::append_code_point(out, static_cast<char32_t>(code));
          i += hex.size();
          break;
        }
        default: out.push_back(e);
      }
    }
    return out;
  }

 private:
  std::string_view text_;
};

}  // namespace

Document scan(std::string_view text) {
  const Scanner s(text);
  Document doc;
  doc.tables.push_back(Table{});
  std::size_t last_item_end = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t line_start = pos;
    pos = s.skip_blank(pos);
    const char c = s.at(pos);
    if (c == '\n' || c == '\r' || c == '#' || pos >= text.size()) {
      pos = s.line_end(pos);
      continue;
    }
    if (c == '[') {
      Table table{.array = s.at(pos + 1) == '[', .leading_start = last_item_end, .header_start = line_start};
      pos = s.key(pos + (table.array ? 2 : 1), table.path);
      pos = s.line_end(pos);
      table.header_end = table.body_end = last_item_end = pos;
      doc.tables.push_back(std::move(table));
      continue;
    }
    KeyValue item{.line_start = line_start};
    pos = s.key(pos, item.key);
    if (s.at(pos) == '=') ++pos;
    item.value_start = s.skip_blank(pos);
    item.value_end = s.value_end(item.value_start);
    item.line_end = pos = s.line_end(item.value_end);
    doc.tables.back().body_end = last_item_end = pos;
    doc.tables.back().items.push_back(std::move(item));
  }
  doc.trailing_start = last_item_end;
  return doc;
}

InlineTable scan_inline(std::string_view text, std::size_t open) { return Scanner(text).inline_table(open); }

std::string key_text(std::string_view part) {
  const bool bare = !part.empty() && std::all_of(part.begin(), part.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
  });
  return bare ? std::string(part) : toml_string(part);
}

bool starts_with_path(const KeyPath& path, const KeyPath& prefix) {
  return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

}  // namespace qarn_agent::connect::toml_layout
