// The front matter of Markdown notes and transcripts: the YAML-like block
// between "---" fences that note tools write at the top of a file. The
// reader is lenient: it understands the forms note tools write (plain,
// quoted and folded scalars, inline and block lists, comments) and skips
// every other line without failing.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qarn_import {

// One front-matter value: a text or a list of texts.
class Value {
 public:
  Value() = default;
  explicit Value(std::string text) : v_(std::move(text)) {}
  explicit Value(std::vector<std::string> items) : v_(std::move(items)) {}

  bool is_list() const { return std::holds_alternative<std::vector<std::string>>(v_); }
  const std::string* text() const { return std::get_if<std::string>(&v_); }
  const std::vector<std::string>* list() const { return std::get_if<std::vector<std::string>>(&v_); }
  // A list's items; a text as a one-item list unless it is blank.
  std::vector<std::string> items() const;

  friend bool operator==(const Value&, const Value&) = default;

 private:
  std::variant<std::string, std::vector<std::string>> v_;
};

// Keys in ASCII lower case, ordered by their bytes; never empty, never with a
// space.
class FrontMatter {
 public:
  // The value under `key` (callers pass lower-case keys): a list joined with
  // ", ", trimmed; absent when missing or blank.
  std::optional<std::string> get(std::string_view key) const;
  const Value* value(std::string_view key) const;
  const std::map<std::string, Value, std::less<>>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  void set(std::string key, Value value) { entries_[std::move(key)] = std::move(value); }

 private:
  std::map<std::string, Value, std::less<>> entries_;
};

namespace frontmatter {

// The front matter and the body after its closing fence. Without a valid
// block the front matter is empty and the body is the whole text (minus a
// leading byte-order mark).
std::pair<FrontMatter, std::string> split(std::string_view text);
// The value without a trailing " # comment" (quotes respected).
std::string strip_comment(std::string_view value);
// The text without enclosing quotes ('' and \" unescaped).
std::string unquote(std::string_view text);

}  // namespace frontmatter
}  // namespace qarn_import
