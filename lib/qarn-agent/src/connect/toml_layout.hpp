// Where things lie in a TOML text that toml++ has already accepted: each
// table's header, leading text (comments and blank lines above it) and
// key-value lines, the members of an inline table, and the document's
// trailing text. toml++ keeps no layout, so Codex's config.toml is edited by
// splicing text at these positions; every other byte stays as it was.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qarn_agent::connect::toml_layout {

using KeyPath = std::vector<std::string>;

struct KeyValue {
  KeyPath key;  // dotted parts, unescaped
  std::size_t line_start = 0;
  std::size_t value_start = 0;
  std::size_t value_end = 0;
  std::size_t line_end = 0;  // past the line break
};

struct Table {
  KeyPath path;  // empty for the root
  bool array = false;  // [[...]]
  std::size_t leading_start = 0;  // end of the previous item
  std::size_t header_start = 0;
  std::size_t header_end = 0;  // past the header line's break
  std::size_t body_end = 0;    // past the last key-value line (or the header)
  std::vector<KeyValue> items;
};

struct Document {
  std::vector<Table> tables;  // the root first, then headers in file order
  std::size_t trailing_start = 0;
};

struct InlineMember {
  KeyPath key;
  std::size_t key_start = 0;
  std::size_t value_start = 0;
  std::size_t value_end = 0;
};

struct InlineTable {
  std::size_t open = 0;   // "{"
  std::size_t close = 0;  // "}"
  std::vector<InlineMember> members;
};

Document scan(std::string_view text);
InlineTable scan_inline(std::string_view text, std::size_t open);

// A key part as written in a header or key: bare when it can be.
std::string key_text(std::string_view part);

bool starts_with_path(const KeyPath& path, const KeyPath& prefix);

}  // namespace qarn_agent::connect::toml_layout
