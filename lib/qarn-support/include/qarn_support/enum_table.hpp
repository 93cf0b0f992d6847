// An enumeration stored or written as text (a database column, a settings
// key, a JSON field) has one table listing each value with its text. Reads
// are exact and case-sensitive, and come in two kinds: strict, where a text
// the table does not list is an error, and lenient, for texts written by a
// newer build, where it reads as a fallback value or is kept as it was read
// (`TextEnum`).
//   constexpr EnumTable<MarkKind, 2> kKinds{"MarkKind", {{MarkKind::mark, "mark"}, {MarkKind::note, "note"}}};
//   kKinds.text(MarkKind::note);        // "note"
//   kKinds.parse("bookmark");           // UnknownEnumText: "unknown MarkKind `bookmark`"
//   kKinds.parse_or("bookmark", fallback);
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "qarn_support/result.hpp"

namespace qarn_support {

// A strict read's failure: the text the table of `type_name` does not list.
struct UnknownEnumText {
  std::string type_name;
  std::string text;
  // "unknown {type_name} `{text}`"
  std::string message() const { return "unknown " + type_name + " `" + text + "`"; }
};

template <class E>
struct EnumEntry {
  E value;
  std::string_view text;
};

template <class E, std::size_t N>
struct EnumTable {
  std::string_view type_name;  // how messages name the enumeration
  EnumEntry<E> entries[N];

  // The text of `value`; empty for a value the table does not list.
  constexpr std::string_view text(E value) const {
    for (const auto& entry : entries)
      if (entry.value == value) return entry.text;
    return {};
  }
  // Strict: the value listed with exactly this text, none for any other.
  constexpr std::optional<E> find(std::string_view text) const {
    for (const auto& entry : entries)
      if (entry.text == text) return entry.value;
    return std::nullopt;
  }
  Result<E, UnknownEnumText> parse(std::string_view text) const {
    if (auto value = find(text)) return *value;
    return std::unexpected(UnknownEnumText{std::string(type_name), std::string(text)});
  }
  // Lenient: a text the table does not list reads as `fallback`.
  constexpr E parse_or(std::string_view text, E fallback) const { return find(text).value_or(fallback); }
};

// A lenient value that keeps a text this build does not know. Synced rows can
// come from a device that knows values this build does not; such a row still
// reads, its text kept as an unknown value, so lists and lookups keep
// working. Writers refuse an unknown value, so a text this build does not
// understand is never written back.
//
// One struct lists the values and their table:
//   struct HandoffKindValues {
//     enum Value { handoff, correction };
//     static constexpr EnumTable<Value, 2> kTable{"HandoffKind", {{handoff, "handoff"}, {correction, "correction"}}};
//   };
//   using HandoffKind = TextEnum<HandoffKindValues>;
// which gives `HandoffKind::handoff`, `HandoffKind::from_text("...")`.
template <class Values>
class TextEnum : public Values {
 public:
  using Value = typename Values::Value;

  TextEnum(Value value) : known_(value) {}  // NOLINT(google-explicit-constructor)

  // Any text the table does not list (the empty one too) gives an unknown
  // value keeping that text. Never fails.
  static TextEnum from_text(std::string_view text) {
    if (auto value = Values::kTable.find(text)) return TextEnum(*value);
    return TextEnum(std::string(text));
  }

  bool is_known() const { return known_.has_value(); }
  std::optional<Value> known() const { return known_; }
  // The stored text; for an unknown value, the text exactly as read.
  std::string_view text() const { return known_ ? Values::kTable.text(*known_) : std::string_view(unknown_); }

  friend bool operator==(const TextEnum& a, const TextEnum& b) { return a.text() == b.text(); }

 private:
  explicit TextEnum(std::string unknown) : unknown_(std::move(unknown)) {}

  std::optional<Value> known_;
  std::string unknown_;
};

}  // namespace qarn_support
