#include "qarn_import/note_sections.hpp"

#include <algorithm>
#include <array>

#include "qarn_import/labels.hpp"
#include "qarn_import/unicode.hpp"

namespace qarn_import::note {
namespace {

constexpr std::string_view kMiddleDot = "\u00B7";
// Marks that part a list as a comma does: the middle dot, and the
// ideographic and full-width commas of Japanese and Chinese («佐藤 花子、田中 太郎»).
constexpr std::array<std::string_view, 3> kListMarks = {kMiddleDot, "\u3001", "\uFF0C"};

// Check boxes as Markdown writes them and as Word shows them: pandoc turns
// «- [ ]» and «- [x]» into ☐ and ☒.
struct Box {
  std::string_view mark;
  bool ticked;
};
constexpr std::array<Box, 6> kBoxes = {{{"[ ]", false},
                                        {"[x]", true},
                                        {"[X]", true},
                                        {"\u2610", false},
                                        {"\u2611", true},
                                        {"\u2612", true}}};

struct Child {
  std::string text;
  bool ticked = false;
  bool boxed = false;
  std::size_t indent = 0;
};

struct RawItem {
  std::string text;
  std::vector<Child> children;
  std::optional<std::string> owner;
  bool ticked = false;
  bool boxed = false;
};

struct ListLine {
  std::string text;
  bool ticked = false;
  bool boxed = false;
};

std::size_t indent_width(std::string_view line) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < line.size();) {
    auto c = uni::at(line, i);
    if (!c.valid || !uni::is_space(c.cp)) break;
    width += c.cp == '\t' ? 4 : 1;
    i += c.len;
  }
  return width;
}

// «- x», «* x», «+ x», «1. x», «12) x», with an optional check box.
std::optional<ListLine> list_line(std::string_view t) {
  if (t.size() <= 1) return std::nullopt;
  std::string_view rest;
  if (t.starts_with("- ") || t.starts_with("* ") || t.starts_with("+ ")) {
    rest = t.substr(2);
  } else {
    std::size_t n = 0;
    while (n < t.size() && n < 4 && uni::is_ascii_digit(t[n])) ++n;
    if (n < 1 || n > 3 || n + 1 >= t.size() || (t[n] != '.' && t[n] != ')') || t[n + 1] != ' ') return std::nullopt;
    rest = t.substr(n + 2);
  }
  ListLine out;
  rest = uni::trim_start(rest);
  for (const auto& box : kBoxes) {
    if (!rest.starts_with(box.mark)) continue;
    out.boxed = true;
    out.ticked = box.ticked;
    rest.remove_prefix(box.mark.size());
    break;
  }
  out.text = std::string(uni::trim(rest));
  return out;
}

void append_text(std::string& to, std::string_view text) {
  to.push_back(' ');
  to.append(text);
}

std::size_t count(std::string_view s, std::string_view what) {
  std::size_t n = 0;
  for (auto k = s.find(what); k != std::string_view::npos; k = s.find(what, k + what.size())) ++n;
  return n;
}

// The owner a line that is not a list item sets for the items below it.
std::optional<std::string> owner_line(std::string_view t, bool bold_owner_lines) {
  if (uni::char_count(t) <= 1) return std::nullopt;
  bool wiki = t.starts_with("[[") || t.starts_with("**[[") || (t.starts_with("**") && bold_owner_lines);
  if (!wiki && !t.starts_with("**")) return std::nullopt;
  bool wholly_bold = t.starts_with("**") && t.ends_with("**") && t.size() >= 4 && count(t, "**") == 2 &&
                     !t.ends_with(":**");
  // «**Mara Lind**» names an owner only where bold lines do; «**Mara:**»
  // and wiki links always do.
  if (wholly_bold) {
    if (!wiki) return std::nullopt;
    return head_owner(std::string(t) + ":");
  }
  return head_owner(t);
}

std::string joined_with_children(const RawItem& item) {
  std::string text = item.text;
  for (const auto& child : item.children) append_text(text, child.text);
  return text;
}

bool is_owner_parent(const RawItem& item) {
  std::string_view p = item.text;
  while (!p.empty() && p.back() == '*') p.remove_suffix(1);
  p = uni::trim_end(p);
  if (p.ends_with(':') || p.starts_with('@')) return true;
  if (std::any_of(item.children.begin(), item.children.end(), [](const Child& c) { return c.boxed; })) return true;
  bool wrapped = item.children.size() == 1 || uni::word_count(p) > 8 || p.ends_with(';') || p.ends_with('?') ||
                 p.ends_with('!') || p.ends_with('.');
  return !wrapped;
}

}  // namespace

std::optional<std::size_t> heading_level(std::string_view line) {
  std::string_view t = uni::trim_start(line);
  std::size_t n = 0;
  while (n < t.size() && t[n] == '#') ++n;
  if (n < 1 || n > 6 || n >= t.size()) return std::nullopt;
  if (t[n] != ' ' && t[n] != '\t') return std::nullopt;
  return n;
}

std::string heading_key(std::string_view line) {
  std::string_view t = uni::trim(line);
  while (!t.empty() && t.front() == '#') t.remove_prefix(1);
  std::string low = uni::lower(labels::plain_wikilinks(uni::trim(t)));
  low = uni::replace_all(low, "\u2019", "'");
  std::string spaced;
  for (std::size_t i = 0; i < low.size();) {
    auto c = uni::at(low, i);
    if (c.valid && (uni::is_alnum(c.cp) || c.cp == '-' || c.cp == '\''))
      spaced.append(low.substr(i, c.len));
    else
      spaced.push_back(' ');
    i += c.len;
  }
  return uni::collapse_ws(spaced);
}

std::vector<Section> sections(const std::vector<std::string_view>& lines, const SectionFilter& keep) {
  std::vector<Section> out;
  bool running = false;  // the last section kept has not ended yet
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto level = heading_level(lines[i]);
    if (!level) continue;
    if (running) out.back().end = i;
    std::string key = heading_key(lines[i]);
    running = !keep || keep(key, lines[i]);
    if (running) out.push_back(Section{std::move(key), *level, i, lines.size()});
  }
  return out;
}

std::vector<std::string_view> content(const std::vector<std::string_view>& lines, const Section& section) {
  std::size_t end = std::min(section.end, lines.size());
  if (section.line + 1 >= end) return {};
  return {lines.begin() + static_cast<std::ptrdiff_t>(section.line + 1), lines.begin() + static_cast<std::ptrdiff_t>(end)};
}

std::string plain_line(std::string_view text) {
  std::string s = labels::plain_wikilinks(text);
  s = uni::remove_all(uni::remove_all(uni::remove_all(s, "*"), "`"), "__");
  return uni::collapse_ws(s);
}

std::string without_parens(std::string_view text) {
  std::string out;
  int depth = 0;
  for (char c : text) {
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      depth = std::max(depth - 1, 0);
    } else if (depth == 0) {
      out.push_back(c);
    }
  }
  return out;
}

std::vector<std::string> split_list(std::string_view text) {
  std::vector<std::string> pieces;
  std::string current;
  auto flush = [&] {
    auto t = uni::trim(current);
    if (!t.empty()) pieces.emplace_back(t);
    current.clear();
  };
  int depth = 0;
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '(' || c == '[') ++depth;
    if (c == ')' || c == ']') --depth;
    if (depth <= 0) {
      if (c == ',' || c == ';') {
        flush();
        ++i;
        continue;
      }
      if (auto sep = std::find_if(kListMarks.begin(), kListMarks.end(),
                                  [&](std::string_view mark) { return text.substr(i).starts_with(mark); });
          sep != kListMarks.end()) {
        flush();
        i += sep->size();
        continue;
      }
      if (text.substr(i).starts_with(" and ")) {
        flush();
        i += 5;
        continue;
      }
    }
    current.push_back(c);
    ++i;
  }
  flush();
  return pieces;
}

bool is_group(std::string_view text) {
  static constexpr std::array<std::string_view, 15> kGroups = {
      "team", "both", "they", "group", "everyone", "everybody", "us", "we", "all", "tbd", "anyone", "nobody",
      "others", "someone", "whole team"};
  std::string low = uni::lower(text);
  std::string_view t = low;
  if (t.starts_with("the ")) t.remove_prefix(4);
  return std::find(kGroups.begin(), kGroups.end(), t) != kGroups.end();
}

std::optional<std::vector<std::string>> owner_names(std::string_view text) {
  std::vector<std::string> links;
  for (std::size_t from = 0;;) {
    auto open = text.find("[[", from);
    if (open == std::string_view::npos) break;
    auto close = text.find("]]", open + 2);
    if (close == std::string_view::npos) break;
    links.push_back(labels::plain_wikilinks(text.substr(open, close + 2 - open)));
    from = close + 2;
  }
  if (!links.empty()) return links;

  if (count(text, "**") >= 2) {
    std::vector<std::string> names;
    std::vector<std::string_view> pieces;
    for (std::size_t from = 0;;) {
      auto k = text.find("**", from);
      pieces.push_back(text.substr(from, k == std::string_view::npos ? std::string_view::npos : k - from));
      if (k == std::string_view::npos) break;
      from = k + 2;
    }
    for (std::size_t i = 1; i < pieces.size(); i += 2) {
      std::string span = without_parens(pieces[i]);
      std::string part;
      auto take = [&](std::string_view piece) {
        std::size_t from = 0;
        while (true) {
          auto k = piece.find(" and ", from);
          std::string_view name = uni::trim(piece.substr(from, k == std::string_view::npos ? k : k - from));
          if (name.ends_with(')')) {
            if (auto open = name.rfind('('); open != std::string_view::npos) name = uni::trim_end(name.substr(0, open));
          }
          name = uni::trim(name);
          if (!name.empty()) names.emplace_back(name);
          if (k == std::string_view::npos) break;
          from = k + 5;
        }
      };
      std::size_t from = 0;
      while (true) {
        auto k = span.find_first_of(",&;/", from);
        take(std::string_view(span).substr(from, k == std::string::npos ? std::string::npos : k - from));
        if (k == std::string::npos) break;
        from = k + 1;
      }
    }
    return names;
  }

  std::string bare = without_parens(text);
  std::string_view t = uni::trim(bare);
  if (labels::is_name_like(t) || labels::is_cluster_label(t)) return std::vector<std::string>{std::string(t)};
  return std::nullopt;
}

std::optional<std::string> head_owner(std::string_view line) {
  std::string_view trimmed = uni::trim(line);
  std::string_view t = trimmed;
  while (!t.empty() && t.back() == '*') t.remove_suffix(1);
  t = uni::trim_end(t);
  bool wiki = trimmed.find("[[") != std::string_view::npos;
  if (!trimmed.starts_with('@') && !wiki && !t.ends_with(':')) return std::nullopt;
  std::string_view s = trimmed;
  while (!s.empty() && s.front() == '@') s.remove_prefix(1);
  std::string fixed = uni::replace_all(s, ":**", "**:");
  std::string_view u = uni::trim(fixed);
  while (!u.empty() && u.back() == ':') u.remove_suffix(1);
  u = uni::trim(u);
  auto names = owner_names(u);
  if (!names) return std::nullopt;
  std::string joined;
  for (const auto& name : *names) {
    if (labels::is_cluster_label(name) || is_group(name)) continue;
    if (!wiki && !labels::is_name_like(name)) continue;
    if (!joined.empty()) joined.append(", ");
    joined.append(name);
  }
  if (joined.empty()) return std::nullopt;
  return joined;
}

bool is_list_item(std::string_view trimmed_line) { return list_line(trimmed_line).has_value(); }

std::vector<Entry> list_entries(const std::vector<std::string_view>& lines, bool bold_owner_lines) {
  std::vector<RawItem> items;
  std::optional<std::string> owner;
  bool continuing = false;
  for (auto line : lines) {
    std::size_t indent = indent_width(line);
    std::string_view t = uni::trim(line);
    if (t.empty()) {
      continuing = false;
      continue;
    }
    if (indent <= 1) continuing = false;
    auto item = list_line(t);
    if (item && continuing && !items.empty()) {
      auto& last = items.back();
      if (!last.children.empty() && last.children.back().indent < indent)
        append_text(last.children.back().text, item->text);
      else
        last.children.push_back(Child{item->text, item->ticked, item->boxed, indent});
      continuing = true;
    } else if (item) {
      items.push_back(RawItem{item->text, {}, owner, item->ticked, item->boxed});
      continuing = true;
    } else if (continuing && !items.empty()) {
      auto& last = items.back();
      append_text(last.children.empty() ? last.text : last.children.back().text, t);
    } else {
      owner = owner_line(t, bold_owner_lines);
      continuing = false;
    }
  }

  std::vector<Entry> out;
  for (const auto& item : items) {
    if (item.children.empty()) {
      out.push_back(Entry{item.text, item.owner, item.ticked});
    } else if (item.boxed || !is_owner_parent(item)) {
      out.push_back(Entry{joined_with_children(item), item.owner, item.ticked});
    } else {
      auto parent_owner = head_owner(item.text);
      if (!parent_owner) parent_owner = item.owner;
      for (const auto& child : item.children) out.push_back(Entry{child.text, parent_owner, child.ticked});
    }
  }
  return out;
}

std::vector<std::pair<bool, std::string>> bullets(const std::vector<std::string_view>& lines) {
  std::vector<std::pair<bool, std::string>> out;
  for (auto& entry : list_entries(lines, false)) out.emplace_back(entry.done, std::move(entry.text));
  return out;
}

}  // namespace qarn_import::note
