// Reading and writing the JSON object forms of the settings files: the
// settings record and the agent profiles here, and the feature libraries'
// own files (`dictation.json`), which need the same strict reader. It pulls
// in nlohmann-json, so only sources include it, never a public header, and
// its includers link nlohmann-json themselves. Every reader names the place
// of a bad value ("agents[0].engine.kind: ...") so a user can find it in the
// file.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "qarn_core/library/error.hpp"
#include "qarn_core/text/text.hpp"
#include "qarn_support/enum_table.hpp"

namespace qarn_core::json_value {

// Objects keep their keys in insertion order, so written files keep the
// declared key order.
using Json = nlohmann::ordered_json;

// Parses one JSON document; only white space may follow it. A key given twice
// in one object keeps its last value, unless `refuse_duplicate_keys` is set.
Result<Json> parse_document(std::string_view text, bool refuse_duplicate_keys);

// The names of the objects around a key, outermost first; the top object has
// none, and an array's elements take the array's name.
using KeyPath = std::span<const std::string>;

// As above, refusing a repeated key only where `repeat_refused` says so: a
// file whose own keys must be given once may still hold other programs' keys
// that repeat.
Result<Json> parse_document_refusing(std::string_view text,
                                     const std::function<bool(KeyPath where, std::string_view key)>& repeat_refused);

// Writes `value` with raw UTF-8 for non-ASCII text; `indent` -1 is compact.
// Text that is not valid UTF-8 fails with Error::Json.
Result<std::string> dump(const Json& value, int indent);

// A present value as itself, an absent one as null.
template <class T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// The failure of a value of the wrong kind at `where`.
Error wrong_type(std::string_view where, std::string_view expected, const Json& got);
Error missing_key(std::string_view where, std::string_view key);

// The readers of one present value; `where` names it in the error.
Result<std::string> read_string(const Json& value, std::string_view where);
// Null reads as none.
Result<std::optional<std::string>> read_optional_string(const Json& value, std::string_view where);
Result<bool> read_bool(const Json& value, std::string_view where);
Result<std::vector<std::string>> read_string_array(const Json& value, std::string_view where);

// An enumeration stored as one of its table's texts, read strictly; the
// error lists the texts accepted.
template <class E, std::size_t N>
Result<E> read_enum(const Json& value, std::string_view where, const qarn_support::EnumTable<E, N>& table) {
  auto text = QARN_TRY(read_string(value, where));
  if (auto v = table.find(text)) return *v;
  std::string accepted;
  for (const auto& entry : table.entries) accepted += (accepted.empty() ? "" : ", ") + qarn_core::quoted(entry.text);
  return fail(Error::json(
      fmt::format("{}: unknown value {}, expected one of {}", where, qarn_core::quoted(text), accepted)));
}

}  // namespace qarn_core::json_value
