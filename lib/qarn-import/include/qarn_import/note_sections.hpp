// The structure of a Markdown meeting note: headings that cut it into
// sections, bullet and numbered lists (check boxes, nested items, wrapped
// lines), and lines that say whose items follow («**Mara:**»,
// «[[Jonas Berg]]»). The note reader builds attendees and action items
// from these.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qarn_import::note {

struct Section {
  std::string key;         // heading_key of the heading line
  std::size_t level = 1;   // 1 to 6
  std::size_t line = 0;    // index of the heading line
  std::size_t end = 0;     // index of the next heading of any level, or the line count
  friend bool operator==(const Section&, const Section&) = default;
};

// One list item: its text, the owner named above it, its check box.
struct Entry {
  std::string text;
  std::optional<std::string> owner;
  bool done = false;
  friend bool operator==(const Entry&, const Entry&) = default;
};

std::optional<std::size_t> heading_level(std::string_view line);
// The comparison form of a heading: lower case, words and "-" and "'" only.
std::string heading_key(std::string_view line);
// Which sections to keep, by heading key and heading line.
using SectionFilter = std::function<bool(std::string_view key, std::string_view heading_line)>;
// The sections of `lines` (every one without a filter), each ending at the
// next heading of any level, kept or not.
std::vector<Section> sections(const std::vector<std::string_view>& lines, const SectionFilter& keep = nullptr);
// The content lines of a section (after its heading, up to the next one).
std::vector<std::string_view> content(const std::vector<std::string_view>& lines, const Section& section);
// The plain words of one Markdown line.
std::string plain_line(std::string_view text);
std::string without_parens(std::string_view text);
// «Mara, Jonas and Lena (PM, Berlin)» → «Mara», «Jonas», «Lena (PM, Berlin)».
std::vector<std::string> split_list(std::string_view text);
// A group or nobody rather than a person («team», «everyone», «TBD»).
bool is_group(std::string_view text);
// The names in an owner text: wiki links, bold spans, or a name.
std::optional<std::vector<std::string>> owner_names(std::string_view text);
// The owners named by a line that introduces other lines, joined with ", ".
std::optional<std::string> head_owner(std::string_view line);
// Whether a trimmed line is a list item («- x», «1. x», «- [ ] x»).
bool is_list_item(std::string_view trimmed_line);
// The list items of a section. With `bold_owner_lines` a wholly bold line
// such as «**Mara Lind**» names the owner of the items below it.
std::vector<Entry> list_entries(const std::vector<std::string_view>& lines, bool bold_owner_lines);
// (done, text) of every list item, owners dropped.
std::vector<std::pair<bool, std::string>> bullets(const std::vector<std::string_view>& lines);

}  // namespace qarn_import::note
