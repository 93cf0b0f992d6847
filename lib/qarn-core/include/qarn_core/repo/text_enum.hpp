// Enumerations stored as text that must read rows written by a newer build.
// Synced rows can come from a device that knows values this build does not;
// such a row still reads, its text kept as an unknown value, so lists and
// lookups keep working. Writers refuse an unknown value, so a text this build
// does not understand is never written back.
//
// One struct lists the values and their stored texts:
//   struct HandoffKindValues {
//     enum Value { handoff, correction };
//     static constexpr std::array<std::string_view, 2> kTexts{"handoff", "correction"};
//   };
//   using HandoffKind = TextEnum<HandoffKindValues>;
// which gives `HandoffKind::handoff`, `HandoffKind::from_text("...")`.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "qarn_core/db.hpp"
#include "qarn_core/error.hpp"

namespace qarn_core::repo {

template <class Values>
class TextEnum : public Values {
 public:
  using Value = typename Values::Value;

  TextEnum(Value value) : known_(value) {}  // NOLINT(google-explicit-constructor)

  // Exact, case-sensitive match; any other text (the empty one too) gives an
  // unknown value keeping that text. Never fails.
  static TextEnum from_text(std::string_view text) {
    for (std::size_t i = 0; i < Values::kTexts.size(); ++i)
      if (Values::kTexts[i] == text) return TextEnum(static_cast<Value>(i));
    return TextEnum(std::string(text));
  }

  bool is_known() const { return known_.has_value(); }
  std::optional<Value> known() const { return known_; }
  // The stored text; for an unknown value, the text exactly as read.
  std::string_view text() const { return known_ ? Values::kTexts[*known_] : std::string_view(unknown_); }

  friend bool operator==(const TextEnum& a, const TextEnum& b) { return a.text() == b.text(); }

 private:
  explicit TextEnum(std::string unknown) : unknown_(std::move(unknown)) {}

  std::optional<Value> known_;
  std::string unknown_;
};

// A column's value as stored text: NULL, a number, a blob or bytes that are
// not UTF-8 fail the read of the row with Error::Sqlite.
Result<std::string> stored_text_column(const Row& row, int col);

template <class Values>
Result<TextEnum<Values>> text_enum_column(const Row& row, int col) {
  return TextEnum<Values>::from_text(QARN_TRY(stored_text_column(row, col)));
}

}  // namespace qarn_core::repo
