// A small pull reader for JSON read strictly: the files other transcription
// tools write, and the stored AI briefs. Readers walk a text once, keep only
// the few values they know and skip the rest without storing it, so a file
// full of word-level detail costs little memory; they see each key as it
// comes (a repeated one included) and a number's own text (so "-0" and "1e3"
// can be told from 0 and 1000). The reader refuses anything but white space after the
// top-level value, limits nesting to 127 arrays and objects (skipped values
// included, so hostile nesting cannot exhaust the stack of any caller), and
// remembers the 1-based line and column where reading stopped.
//
// Errors are sticky: after the first one every call answers "nothing more"
// (no key, no element, an empty value), so callers' loops end by themselves
// and check `ok()` once at the end.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_import/json.hpp"

namespace qarn_import::json {

class Reader {
 public:
  enum class Kind { Object, Array, String, Number, Bool, Null, End, Bad };

  explicit Reader(std::string_view text) : text_(text) {}

  // The kind of the next value, after white space; nothing is consumed.
  Kind peek();

  // Consumes "{"; false (and an error) when the next value is not an object.
  bool begin_object();
  // The next key of the innermost open object, its ":" consumed; none when the
  // object ends (its "}" consumed) or on an error. The view lives until the
  // next call.
  std::optional<std::string_view> next_key();

  // Consumes "["; false (and an error) when the next value is not an array.
  bool begin_array();
  // True when another element of the innermost open array follows; false
  // when the array ends (its "]" consumed) or on an error.
  bool next_element();

  // The next value as a scalar; arrays and objects are skipped and read as
  // `Other`, as are null, true, false and whole numbers out of range.
  Scalar read_scalar();
  // The next value when it is a string; an error otherwise.
  std::optional<std::string> read_string();
  // The next value when it is a number; an error otherwise.
  std::optional<double> read_number();
  // The next value's text as written when it is a number; an error
  // otherwise. The view points into the text being read.
  std::optional<std::string_view> read_number_text();
  // The next value when it is true or false; an error otherwise.
  std::optional<bool> read_bool();
  // Skips the next value of any kind.
  void skip();

  // Refuses anything but white space after the top-level value.
  void finish();

  // The byte offset of the next unread byte in the text: after `peek` the
  // first byte of the next value, after `skip` or a read one past the value's
  // last byte. Editors that splice text into a file take positions from here.
  std::size_t offset() const { return pos_; }

  // Records an error at the last byte read (a repeated key, a missing one).
  void fail_here();
  bool ok() const { return !error_; }
  // "line {}, column {}" of the first error.
  std::string where() const;

 private:
  void skip_space();
  void fail_at(std::size_t index);
  bool enter();
  bool member_follows(char close);
  std::optional<std::string_view> string_token();
  std::optional<std::string_view> number_token();
  Scalar number_scalar();
  Scalar leaf();
  bool literal(std::string_view word);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::optional<std::size_t> error_;
  // The open containers ("{" or "["), innermost last, and whether each has
  // had a member yet (a further one needs a ",").
  std::string open_;
  std::vector<bool> has_members_;
  std::string buffer_;  // unescaped keys and strings
};

// Reads one object, handing each listed key's index and the reader to
// `on_key`; other keys are skipped (and may repeat). A listed key met twice
// is an error. Answers the set of listed keys seen, one bit each.
template <class OnKey>
std::uint32_t read_record(Reader& r, std::initializer_list<std::string_view> listed, OnKey&& on_key) {
  std::uint32_t seen = 0;
  if (!r.begin_object()) return seen;
  while (auto key = r.next_key()) {
    auto it = std::find(listed.begin(), listed.end(), *key);
    if (it == listed.end()) {
      r.skip();
      continue;
    }
    const auto bit = std::uint32_t{1} << (it - listed.begin());
    if (seen & bit) {
      r.fail_here();
      return seen;
    }
    seen |= bit;
    on_key(static_cast<std::size_t>(it - listed.begin()));
  }
  return seen;
}

// Fails the read unless every key in `required` (bits) was seen.
inline void require(Reader& r, std::uint32_t seen, std::uint32_t required) {
  if (r.ok() && (seen & required) != required) r.fail_here();
}

// A list whose elements `on_element` reads; anything but a list is an error.
template <class OnElement>
void read_list(Reader& r, OnElement&& on_element) {
  if (!r.begin_array()) return;
  while (r.next_element()) on_element();
}

// A field that a JSON null leaves absent.
inline std::optional<Scalar> optional_scalar(Reader& r) {
  if (r.peek() == Reader::Kind::Null) {
    r.skip();
    return std::nullopt;
  }
  return r.read_scalar();
}

// A finite number written as decimal text: an optional sign, digits with an
// optional decimal point, an optional exponent («2.5e3»). Surrounding white
// space is not accepted here; callers trim.
std::optional<double> decimal_number(std::string_view text);

}  // namespace qarn_import::json
