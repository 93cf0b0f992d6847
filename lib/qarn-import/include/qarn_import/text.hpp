// Transcripts written as plain text or Markdown by other tools and people:
// "Name: text" lines, timestamped lines, bold speaker names, the two-line
// form in which a speaker-and-clock line is followed by what was said, and,
// when nothing marks speakers, plain paragraphs.
//
// Every line is first reduced to one `Line` (`classify`); `scan` then walks
// the lines into turns, deciding which speaker labels to trust. The note
// reader and the Word reader use `scan` as well, and the subtitle reader
// uses `name_prefix`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qarn_import/model.hpp"
#include "qarn_import/unicode.hpp"

namespace qarn_import::text {

// A clock or clock range in brackets at the start of a text.
struct BracketTime {
  std::int64_t start_ms = 0;
  std::optional<std::int64_t> end_ms;
  std::string tail;  // after the closing bracket, untrimmed
  friend bool operator==(const BracketTime&, const BracketTime&) = default;
};

// A line that starts a turn, with its speaker and times where it gives them.
struct Cand {
  std::optional<std::int64_t> start_ms;
  std::optional<std::int64_t> end_ms;
  std::string text;
  std::optional<std::string> speaker;
  // The label and text as one, for when the label is not trusted.
  std::optional<std::string> plain_text;
  bool bold = false;         // the label came from Markdown bold
  bool header_only = false;  // speaker and/or time only; words follow
  std::string whole_line;
  bool stamped = false;  // the program's own «Label (m:ss): text», whatever the label

  bool timed() const { return start_ms.has_value(); }
  // A timed candidate with `text` and no speaker.
  static Cand timed(const BracketTime& time, std::string text);
  friend bool operator==(const Cand&, const Cand&) = default;
};

struct Line {
  enum class Kind { Blank, Heading, Quote, TurnStart, Aside, Text };
  Kind kind = Kind::Blank;
  std::string text;  // Heading, Quote, Aside, Text
  Cand cand;         // TurnStart
};

// Whose labels a «Label (m:ss): text» line is read with. In any text a
// label of nothing but heading words or replies is none, and a label in
// bold is Markdown's; in the program's own export the layout alone makes
// the turn, whatever the label, its bold written as Markdown (`OwnMarkdown`)
// or as it is (`OwnText`, the text and Word exports).
enum class StampedLabels { Judged, OwnText, OwnMarkdown };
Line classify(std::string_view line, StampedLabels stamped = StampedLabels::Judged);

// The program's own turn layout, «Label (m:ss): text» or
// «**Label** (m:ss): text», with its label, start and trimmed text.
std::optional<Cand> writer_turn(std::string_view line, StampedLabels labels);
// For a trimmed line that starts with "**".
std::optional<Cand> bold_turn(std::string_view line);
std::optional<BracketTime> bracket_time(std::string_view text);
// A «Label: text» prefix: the cleaned label and the trimmed text.
std::optional<std::pair<std::string, std::string>> name_prefix(std::string_view text);
// The length of a colon, ASCII or full-width, starting at `at`, else 0.
std::size_t colon_size(std::string_view text, std::size_t at);
// Where the first colon of `text` is, ASCII or full-width, or npos.
std::size_t first_colon(std::string_view text);
// Whether a colon at `at` can end a label: a full-width one always, «:»
// before a space or the end.
bool ends_label(std::string_view text, std::size_t at);

struct Scan {
  std::vector<TranscriptTurn> turns;
  uni::JoinedLines header_lines;          // lines before the transcript proper
  std::size_t turn_lines = 0;             // turns begun at a turn line
  std::size_t content_lines = 0;          // lines neither blank nor headings
  std::size_t otter_lines = 0;            // turns begun at a header-only line
};

// `stamped` says whose labels the writers' turn layout is read with: the
// program's own Markdown export gives every such line to its label.
Scan scan(std::string_view body, bool markdown, StampedLabels stamped = StampedLabels::Judged);
// Turn lines make up at least 30 % of the content, and there are three.
bool looks_like_transcript(std::string_view body);
std::optional<std::string> title_from(std::string_view candidate);
// The next text line: a new turn when one is pending (with its start), else
// appended to the last turn; dropped before any turn.
void add_text(std::vector<TranscriptTurn>& turns, std::optional<std::optional<std::int64_t>>& pending_turn,
              std::string_view text);

Transcript parse_text_transcript(std::string_view name, std::string_view text);
Transcript parse_markdown_transcript(std::string_view name, std::string_view text);

}  // namespace qarn_import::text
