// Unicode rules for what users type, beside the trimming of text.hpp: full
// lower-casing for case-blind comparison of labels and tags, the capital
// that turns a library phrase into a sentence, character counts in scalar
// values rather than bytes, the control characters spoken text keeps, the
// letter-or-digit test of Markdown cleaning, and the isolate that
// keeps an outside value from turning the sentence around it. Whether a text
// holds a control character is qarn_support::holds_control.
// Texts are UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qarn_core {

// Every character lower-cased by the full Unicode rules (not only A to Z), so
// that "ÉTÉ" and "été" compare equal; one character at a time, the same
// mapping as the import readers' (qarn_import/unicode.hpp).
std::string unicode_lower(std::string_view text);

// The first character upper-cased by the full Unicode rules, which may give
// more than one character ("ßig" becomes "SSig"); the rest is unchanged. A
// text that does not start with a valid UTF-8 character is given back as it
// is.
std::string unicode_upper_first(std::string_view text);

// Number of characters (Unicode scalar values); a stray continuation byte
// counts with the character before it.
std::size_t char_count(std::string_view text);

// The control characters spoken and written text keeps when it is stored or
// shown (`qarn_support::strip_controls` drops every other): the others mean
// nothing there, and two of them mark the search's hits.
inline constexpr std::u32string_view kTextControls = U"\t\n\r";

// A text from outside (a file, an agent, the page) as it is stored, on one
// line: each line break (U+2028 and U+2029 included) or tab a space, and no
// other control character. A name, a label or a title from a file may hold
// an escape sequence or a bell that would show as a box on the page and
// recolour or retitle a terminal that shows an export.
std::string clean_line(std::string_view text);
// A text of several lines from outside as it is stored: each CR LF, lone CR,
// next line, U+2028 and U+2029 a line feed; tabs and line feeds kept, no
// other control character.
std::string clean_lines(std::string_view text);

// A meeting title as it is stored and shown: `clean_line`. A title from a
// file or an older library may hold an escape sequence or a line break that
// would break a heading or recolour a terminal.
std::string clean_title(std::string_view title);
// A title that may be absent as it is stored and shown: `clean_title`, none
// when nothing is left.
std::optional<std::string> shown_title(const std::optional<std::string>& title);

// True for a letter or a digit of any script (Unicode Alphabetic or a Number
// category), never by the C locale, so "é", "ж" and "٣" count.
bool is_letter_or_digit(char32_t cp);

// A value from outside (a path, a name, a title) for a sentence in plain
// text: between U+2068 and U+2069, so a right-to-left override or letter
// inside it reorders only the value and never the words around it. Isolates
// the value opens are closed at its end, and a close it did not open is left
// out, so only the end of the value ends its isolate.
std::string isolated(std::string_view value);

}  // namespace qarn_core
