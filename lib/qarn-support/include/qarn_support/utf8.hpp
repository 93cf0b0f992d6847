// UTF-8 as RFC 3629 defines it (no overlong forms, no surrogates, nothing
// above U+10FFFF), for every layer: the engine protocol checks its lines
// with it, both programs turn bytes from the system (tool output, paths,
// stderr) into text with it, and the engine walks transcript text with it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qarn_support {

// What `next_code_point` gives for a byte that starts no well-formed
// sequence.
inline constexpr char32_t kInvalidCodePoint = 0xFFFFFFFF;
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes the code point at `pos` and advances past it; a byte that starts no
// well-formed sequence gives kInvalidCodePoint and advances by one.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of `cp`, a Unicode scalar value.
void append_code_point(std::string& out, char32_t cp);

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// How much of an ill-formed stretch one U+FFFD stands for.
enum class Replacement {
  // Each byte that does not begin or continue a well-formed sequence: how
  // the programs read bytes from the system (tool output, host and user
  // names, paths, the engine's standard error).
  each_byte,
  // Each maximal subpart, the longest start of a well-formed sequence found
  // there, as Unicode recommends and ICU does: how imported documents and
  // track file names are read, so a cut-off character shows as one mark.
  maximal_subpart,
};

// The bytes as UTF-8, what is not well-formed replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes, Replacement replacement = Replacement::each_byte);

// White space as Unicode defines it (the White_Space property): ASCII white
// space, next line, no-break space, the typographic spaces, the line and
// paragraph separators and the ideographic space.
bool is_white_space(char32_t cp);

// A C0 control (below U+0020), DEL or a C1 control (U+0080 to U+009F): the
// one rule for what a control character is, in every layer.
bool is_control(char32_t cp);

// True when the text holds a control character that is not one of
// `allowed`: each caller names the few it lets through, such as tab and line
// feed in a text of several lines. A byte that starts no well-formed sequence
// is no control.
bool holds_control(std::string_view text, std::u32string_view allowed = {});

// The text without its control characters but those `allowed`.
std::string strip_controls(std::string_view text, std::u32string_view allowed = {});

// The embeddings, overrides, isolates and marks of the bidirectional
// algorithm (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069):
// unseen themselves, they turn the text after them around, so that
// "Invoice \u202Efdp.exe" reads as a name ending in ".pdf".
bool is_bidi_control(char32_t cp);

// The text with each code point for which `drop` holds written as
// `instead` (left out when that is empty); a byte that starts no well-formed
// sequence is passed to `drop` as kInvalidCodePoint and kept unless dropped.
template <class Drop>
std::string replace_code_points(std::string_view text, Drop drop, std::string_view instead = {}) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    if (drop(next_code_point(text, pos))) out.append(instead);
    else out.append(text.substr(start, pos - start));
  }
  return out;
}

// The first `max_chars` characters (Unicode scalar values, not bytes) of a
// UTF-8 text; the whole text when it is no longer.
std::string_view first_chars(std::string_view text, std::size_t max_chars);

}  // namespace qarn_support
