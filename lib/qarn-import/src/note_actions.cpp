// Action items of a meeting note: which sections list them and whose they
// are (the writer's own, one named person's, or other people's with an
// owner on each line), read from lists and Markdown tables.
#include <algorithm>
#include <array>

#include "qarn_import/labels.hpp"
#include "qarn_import/note_items.hpp"
#include "qarn_import/text.hpp"
#include "qarn_import/unicode.hpp"
#include "qarn_support/text.hpp"

namespace qarn_import::note {
namespace {

// An owner colon counts only near the start of an item.
constexpr std::size_t kOwnerColonWithin = 201;

template <std::size_t N>
bool in(const std::array<std::string_view, N>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

bool contains_any(std::string_view s, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](auto w) { return s.find(w) != std::string_view::npos; });
}

constexpr std::array<std::string_view, 5> kMineKeys = {"my action items", "my actions", "my to-dos", "my todos",
                                                       "my tasks"};
constexpr std::array<std::string_view, 12> kOthersKeys = {
    "others", "commitments", "assignments", "others' actions", "open commitments", "other commitments",
    "other action items", "others' commitments", "unowned commitments", "others' action items",
    "unassigned commitments", "unattributed commitments"};
constexpr std::array<std::string_view, 24> kPlainKeys = {
    "todo", "to-do", "to do", "todos", "tasks", "to-dos", "actions", "next step", "next move", "followups",
    "todo list", "task list", "next steps", "next moves", "follow-ups", "follow ups", "to-do list", "to do list",
    "action item", "action list", "action items", "next actions", "action points", "next arrangements"};

std::vector<std::string> table_cells(std::string_view row) {
  std::string_view t = uni::trim_char(uni::trim(row), '|');
  std::vector<std::string> cells;
  while (true) {
    auto k = t.find('|');
    cells.emplace_back(uni::trim(t.substr(0, k)));
    if (k == std::string_view::npos) break;
    t.remove_prefix(k + 1);
  }
  return cells;
}

bool is_separator_row(std::string_view line) {
  std::string_view t = uni::trim(line);
  return t.starts_with('|') && t.find('-') != std::string_view::npos &&
         t.find_first_not_of("|-: ") == std::string_view::npos;
}

std::optional<std::size_t> find_column(const std::vector<std::string>& headers,
                                       std::initializer_list<std::string_view> words,
                                       std::initializer_list<std::optional<std::size_t>> taken) {
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (std::find(taken.begin(), taken.end(), std::optional<std::size_t>(i)) != taken.end()) continue;
    if (contains_any(headers[i], words)) return i;
  }
  return std::nullopt;
}

std::string cell(const std::vector<std::string>& cells, std::optional<std::size_t> col) {
  if (!col || *col >= cells.size()) return {};
  return plain_line(cells[*col]);
}

// Lower-cases `s` and maps every byte of the result back to the byte of
// `s` it came from, so a stretch found in the lower-case form can be cut
// out of the original.
std::pair<std::string, std::vector<std::size_t>> lower_with_offsets(std::string_view s) {
  std::string low;
  std::vector<std::size_t> from;
  for (std::size_t i = 0; i < s.size();) {
    auto c = uni::at(s, i);
    std::string piece = uni::lower(s.substr(i, c.len));
    for (std::size_t k = 0; k < piece.size(); ++k) from.push_back(i);
    low += piece;
    i += c.len;
  }
  from.push_back(s.size());
  return {std::move(low), std::move(from)};
}

}  // namespace

std::vector<std::string> action_headings(std::string_view heading_line) {
  std::string_view t = uni::trim(heading_line);
  while (!t.empty() && t.front() == '#') t.remove_prefix(1);
  t = uni::trim(t);
  while (t.ends_with(')')) {
    auto open = t.rfind('(');
    if (open == std::string_view::npos) break;
    t = uni::trim_end(t.substr(0, open));
  }
  std::size_t n = 0;
  while (n < t.size() && n < 3 && uni::is_ascii_digit(t[n])) ++n;
  if (n >= 1 && n <= 2 && n + 1 < t.size() && (t[n] == ')' || t[n] == '.') && t[n + 1] == ' ')
    t = uni::trim_start(t.substr(n + 1));
  std::vector<std::string> out{std::string(t)};
  std::string low = qarn_support::ascii_lower(t);
  std::size_t cut = std::min(low.find(" & "), low.find(" and "));
  if (cut != std::string::npos) out.emplace_back(uni::trim(t.substr(0, cut)));
  return out;
}

std::optional<std::string> possessive(std::string_view key, std::string_view heading) {
  std::string_view owner;
  bool matched = false;
  for (std::string_view suffix : {" action items", " actions", " to-dos", " todos", " tasks"}) {
    if (key.ends_with(suffix)) {
      owner = uni::trim(key.substr(0, key.size() - suffix.size()));
      matched = true;
      break;
    }
  }
  if (!matched) return std::nullopt;
  if (owner.ends_with("'s")) {
    owner.remove_suffix(2);
  } else if (owner.ends_with("s'")) {
    while (owner.ends_with('\'')) owner.remove_suffix(1);
  } else {
    return std::nullopt;
  }
  if (owner.empty() || owner == "my" || owner.starts_with("other")) return std::nullopt;

  std::string_view h = uni::trim(heading);
  while (!h.empty() && h.front() == '#') h.remove_prefix(1);
  std::string plain = uni::replace_all(labels::plain_wikilinks(uni::trim(h)), "\u2019", "'");
  auto [low, from] = lower_with_offsets(plain);
  if (auto k = low.find(owner); k != std::string::npos) {
    std::size_t a = from[k], b = from[k + owner.size()];
    if (b > a) return plain.substr(a, b - a);
  }
  return std::string(owner);
}

namespace {

// What a heading says about the actions below it. Kept only for the headings
// that may list actions: a note of many other headings costs no memory per
// heading.
struct Judged {
  std::size_t index = 0;  // in the note's sections
  bool mine = false, others = false, plain = false;
  std::optional<std::string> owner;
  bool lists() const { return mine || others || plain || owner; }
};

Judged judge_heading(std::string_view heading_line) {
  Judged j;
  for (const auto& candidate : action_headings(heading_line)) {
    const std::string key = heading_key(candidate);
    j.mine = j.mine || in(kMineKeys, key);
    j.others = j.others || in(kOthersKeys, key);
    j.plain = j.plain || in(kPlainKeys, key) ||
              std::find(std::begin(kActionHeadingsAbroad), std::end(kActionHeadingsAbroad), key) !=
                  std::end(kActionHeadingsAbroad);
    if (!j.owner) j.owner = possessive(key, candidate);
  }
  return j;
}

bool is_plaud_summary(std::string_view key) {
  return key.find("summary") != std::string_view::npos && key.find("plaud") != std::string_view::npos;
}

}  // namespace

bool action_section(std::string_view key, std::string_view heading_line) {
  return is_plaud_summary(key) || judge_heading(heading_line).lists();
}

std::vector<ActionSection> action_kinds(const std::vector<Section>& sections,
                                        const std::vector<std::string_view>& lines) {
  std::optional<std::size_t> plaud;
  for (std::size_t i = 0; i < sections.size() && !plaud; ++i) {
    const auto& key = sections[i].key;
    if (is_plaud_summary(key)) plaud = i;
  }
  auto after_plaud = [&](std::size_t i) { return plaud && i > *plaud; };

  std::vector<Judged> judged;
  std::size_t all_owners = 0, early_owners = 0;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    Judged j = judge_heading(sections[i].line < lines.size() ? lines[sections[i].line] : "");
    j.index = i;
    if (j.owner) {
      ++all_owners;
      if (!after_plaud(i)) ++early_owners;
    }
    if (j.lists()) judged.push_back(std::move(j));
  }

  std::vector<ActionSection> found;
  for (const auto& j : judged) {
    const std::size_t i = j.index;
    ActionSection s{ActionKind::Plain, {}, i, after_plaud(i)};
    if (j.mine) {
      s.kind = ActionKind::Mine;
    } else if (j.owner) {
      // A note's single possessive section lists its writer's own items.
      bool theirs = after_plaud(i) ? (early_owners >= 1 || all_owners >= 2) : early_owners >= 2;
      s.kind = theirs ? ActionKind::Theirs : ActionKind::Mine;
      if (theirs) s.name = *j.owner;
    } else if (j.others) {
      s.kind = ActionKind::Others;
    } else if (!j.plain) {
      continue;
    }
    found.push_back(std::move(s));
  }

  // A recorder's summary repeats the writer's own action lists: the copy
  // after it is read only when the note has none of its own.
  bool owned_lists = std::any_of(found.begin(), found.end(), [](const ActionSection& s) { return s.kind != ActionKind::Plain; });
  auto early_of = [&](auto pred) {
    return std::any_of(found.begin(), found.end(), [&](const ActionSection& s) {
      return pred(s.kind) && plaud && s.index <= *plaud;
    });
  };
  bool early_others = early_of([](ActionKind k) { return k == ActionKind::Others; });
  bool early_personal = early_of([](ActionKind k) { return k == ActionKind::Mine || k == ActionKind::Theirs; });
  std::vector<ActionSection> read;
  for (auto& s : found) {
    if (s.kind == ActionKind::Plain && owned_lists) continue;
    if (s.kind == ActionKind::Others && s.after_plaud_summary && early_others) continue;
    if ((s.kind == ActionKind::Mine || s.kind == ActionKind::Theirs) && s.after_plaud_summary && early_personal)
      continue;
    read.push_back(std::move(s));
  }
  return read;
}

std::optional<std::string> table_owner(std::string_view owner_cell) {
  std::string commas(owner_cell);
  std::replace(commas.begin(), commas.end(), '/', ',');
  std::string joined;
  for (const auto& piece : split_list(commas)) {
    auto name = person(piece, false);
    if (!name || is_group(*name)) continue;
    if (!joined.empty()) joined.append(", ");
    joined.append(*name);
  }
  if (joined.empty()) return std::nullopt;
  return joined;
}

std::vector<Entry> table_entries(const std::vector<std::string_view>& lines) {
  std::vector<Entry> out;
  std::size_t i = 0;
  while (i < lines.size()) {
    if (!(uni::trim(lines[i]).starts_with('|') && i + 1 < lines.size() && is_separator_row(lines[i + 1]))) {
      ++i;
      continue;
    }
    std::vector<std::string> headers;
    for (const auto& c : table_cells(lines[i])) headers.push_back(uni::lower(plain_line(c)));
    auto text_col = find_column(headers, {"action", "task", "item", "to-do", "todo", "step", "what"}, {});
    if (!text_col) text_col = 0;
    auto owner_col = find_column(headers, {"owner", "assignee", "assigned", "who", "responsible"}, {text_col});
    auto due_col = find_column(headers, {"due", "deadline", "when", "date"}, {text_col, owner_col});
    auto status_col = find_column(headers, {"status", "done"}, {text_col, owner_col, due_col});
    i += 2;
    for (; i < lines.size() && uni::trim(lines[i]).starts_with('|'); ++i) {
      auto cells = table_cells(lines[i]);
      Entry e;
      e.text = cell(cells, text_col);
      if (e.text.empty()) continue;
      std::string due = cell(cells, due_col);
      std::string due_low = uni::lower(due);
      if (!due.empty() && !is_group(due) && due_low != "none" && due_low != "n/a" && due_low != "-" && due_low != "?")
        e.text += " (due " + due + ")";
      std::string status = uni::lower(cell(cells, status_col));
      e.done = status == "x" || status == "[x]" || status == "yes" || status == "\u2705" || status == "done" ||
               status == "closed" || status == "complete" || status == "completed";
      if (owner_col && *owner_col < cells.size()) e.owner = table_owner(cells[*owner_col]);
      out.push_back(std::move(e));
    }
  }
  return out;
}

std::pair<std::string, std::optional<std::string>> owned(const Entry& entry) {
  std::string s = uni::replace_all(entry.text, ":**", "**:");
  std::optional<std::size_t> colon;
  int depth = 0;
  for (std::size_t i = 0; i < s.size() && i < kOwnerColonWithin; ++i) {
    char c = s[i];
    if (c == '(' || c == '[') ++depth;
    if (c == ')' || c == ']') --depth;
    if (depth > 0 || !text::ends_label(s, i)) continue;
    colon = i;
    break;
  }
  std::optional<std::vector<std::string>> names;
  if (colon) names = owner_names(std::string_view(s).substr(0, *colon));
  if (!names || names->empty()) return {plain_line(entry.text), entry.owner};

  std::string text = plain_line(std::string_view(s).substr(*colon + text::colon_size(s, *colon)));
  std::string before = uni::lower(plain_line(std::string_view(s).substr(0, *colon)));
  std::optional<std::string> line_owner;
  if (!contains_any(before, {"unowned", "unassigned", "no owner", "nobody"})) {
    std::string joined;
    for (const auto& name : *names) {
      if (labels::is_cluster_label(name) || is_group(name)) continue;
      if (!joined.empty()) joined.append(", ");
      joined.append(name);
    }
    if (!joined.empty()) line_owner = std::move(joined);
  }
  return {std::move(text), line_owner ? line_owner : entry.owner};
}

std::vector<ActionItem> action_items(const std::vector<Section>& sections, const std::vector<std::string_view>& lines) {
  std::vector<ActionItem> out;
  for (const auto& action : action_kinds(sections, lines)) {
    auto body = content(lines, sections[action.index]);
    auto entries = list_entries(body, action.kind == ActionKind::Others);
    auto rows = table_entries(body);
    entries.insert(entries.end(), rows.begin(), rows.end());
    for (const auto& e : entries) {
      ActionItem item;
      item.done = e.done;
      switch (action.kind) {
        case ActionKind::Mine:
          item.text = plain_line(e.text);
          item.owner = Me{};
          break;
        case ActionKind::Theirs:
          item.text = plain_line(e.text);
          item.owner = Named{action.name};
          break;
        case ActionKind::Others:
        case ActionKind::Plain: {
          auto [text, owner] = owned(e);
          item.text = std::move(text);
          if (owner) item.owner = Named{std::move(*owner)};
          break;
        }
      }
      if (!item.text.empty()) out.push_back(std::move(item));
    }
  }
  return out;
}

}  // namespace qarn_import::note
