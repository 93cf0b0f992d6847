// The grammar every page of the notes folder shares: a front matter the app
// owns, a region between "<!-- orvek:begin -->" and "<!-- orvek:end -->"
// that the app rewrites, and a tail after it that belongs to the user. The
// page builders write pages with `Fm` and `Links`; the page files read them
// back with `frontmatter` and `frontmatter_value`. All of it is pure text
// work: no file, no clock, no state across calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qarn_agent/brain/markdown.hpp"

namespace qarn_agent::brain::folder {

inline constexpr std::string_view kLogTarget = "qarn_agent::brain::folder";

inline constexpr std::string_view kBeginMarker = "<!-- orvek:begin -->";
inline constexpr std::string_view kEndMarker = "<!-- orvek:end -->";
// The same lengths as the real markers, so defusing moves no byte.
inline constexpr std::string_view kDefusedBeginMarker = "<!-- orvek begin -->";
inline constexpr std::string_view kDefusedEndMarker = "<!-- orvek end -->";

// The text as a JSON string, which YAML reads as a double-quoted scalar on
// one line, with "<", ">", "&" and a "(" after "]" written as "\u" escapes;
// `""` for a text the JSON writer refuses (not UTF-8).
std::string quote(std::string_view text);

// Every real marker in a generated text turned into its defused twin, so a
// title or summary holding one is never taken for the region's edge.
std::string defuse(std::string_view text);

// Words split at runs of Unicode white space and joined by one space: the
// same rule the brief's Markdown uses.
using markdown::one_line;

// Outside text (a title, a name, a task, a turn) in a page's body: one line,
// then written as the Markdown export writes it, so a notes app that renders
// HTML shows the words and runs nothing. Front matter keeps the text quoted
// as it is.
std::string words(std::string_view text);

// A front-matter builder, used by value: each step consumes it and gives it
// back one line longer. The page builders append the closing "---\n".
class Fm {
 public:
  // "---" and the quoted `orvek_id`, the first key of every page.
  explicit Fm(std::string_view id);

  // "key: value" with the value written bare, for values YAML reads as they
  // are (a type word, a date, true).
  Fm bare(std::string_view key, std::string_view value) &&;
  // "key: value" with the value quoted as it comes.
  Fm str(std::string_view key, std::string_view value) &&;
  // "key: value" with the value made one-line; nothing for a blank value.
  Fm opt(std::string_view key, const std::optional<std::string>& value) &&;
  // A YAML block list of quoted items, or "key: []".
  Fm list(std::string_view key, const std::vector<std::string>& items) &&;

  const std::string& text() const& { return text_; }
  std::string text() && { return std::move(text_); }

 private:
  std::string text_;
};

// Wikilinks to the pages of one pass, written from the root of the vault.
struct Links {
  // Empty for a folder that is its own vault; "Orvek/" for the folder
  // inside a vault the user chose.
  std::string prefix;
  // Meeting id to (page path, "date title" alias).
  std::unordered_map<std::string, std::pair<std::string, std::string>> meetings;
  // Meeting id to its transcript page's path.
  std::unordered_map<std::string, std::string> transcripts;
  // Person id to (page path, one-line name).
  std::unordered_map<std::string, std::pair<std::string, std::string>> people;

  // "[[prefix path|alias]]", the ".md" ending dropped and the alias kept
  // from breaking the link, its markup written as references.
  std::string link(std::string_view path, std::string_view alias) const;
  std::optional<std::string> person(const std::string& id) const;
  std::optional<std::string> meeting(const std::string& id) const;
};

// The label of a speaker who is no known person: "Others", "You" and
// "Unknown" for those keys, else "Speaker N", or "Speaker" without a number.
std::string speaker_label(std::string_view key, std::optional<std::uint32_t> ordinal);

// The front-matter block without its "---" lines; none when the text does
// not open with one or never closes it.
std::optional<std::string_view> frontmatter(std::string_view page);

// The value of the first front-matter line "key: ...": a JSON string decoded,
// anything else with quotes and apostrophes stripped from its ends.
std::optional<std::string> frontmatter_value(std::string_view page, std::string_view key);

// Whether the page is the transcript page of that meeting.
bool is_transcript_of(std::string_view page, std::string_view meeting_id);

// The lines of a text split at line feeds, a carriage return before each
// dropped, no empty last line after a final line feed.
std::vector<std::string_view> text_lines(std::string_view text);

}  // namespace qarn_agent::brain::folder
