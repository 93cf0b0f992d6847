// Argument records: the plain structures a tool's JSON arguments are read
// into, and `parse`, the one strict reader of them. A record declares each
// field once, with its JSON key and whether it is required, optional or has
// a default; the reader and its messages both come from that declaration:
//
//   struct GetMeetingArgs {
//     std::string meeting_id;
//     bool include_words = false;
//     std::optional<bool> include_transcript;
//
//     static constexpr std::string_view kName = "GetMeetingArgs";
//     static constexpr auto fields() {
//       return std::tuple{required("meeting_id", &GetMeetingArgs::meeting_id),
//                         with_default("include_words", &GetMeetingArgs::include_words),
//                         optional("include_transcript", &GetMeetingArgs::include_transcript)};
//     }
//   };
//   auto args = QARN_TRY(parse<GetMeetingArgs>("get_meeting", arguments));
//
// Reading rules: keys are taken in byte order and matched exactly; the first
// key the record does not declare, or whose value has the wrong JSON type,
// is the answer; a missing required field is reported only after every given
// key was accepted. Null is absent in an optional field and refused anywhere
// else. Texts are JSON strings, taken as they are (trimming and limits are
// the handler's); integers are JSON integers within signed 64 bits, never
// 10.0 or 1e3; booleans are true or false; lists are arrays whose every
// element reads. A record inside a list reads by the same rules; one that
// sets `kReadsFromArray` may also be given as an array of exactly its fields,
// in declaration order. A key repeated in the raw text is the JSON reader's
// to catch: by the time arguments are a JSON value, only one copy is left.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "qarn_mcp/tools/tools.hpp"

namespace qarn_mcp::tools {

enum class Presence {
  Required,  // missing or null is refused
  Optional,  // missing or null leaves the std::optional member empty
  Default,   // missing keeps the member's initial value; null is refused
};

template <class Record, class Member>
struct Field {
  std::string_view name;
  Member Record::*member;
  Presence presence;
};

namespace record {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
}  // namespace record

template <class Record, class Member>
constexpr Field<Record, Member> required(std::string_view name, Member Record::*member) {
  static_assert(!record::IsOptional<Member>::value, "a required field is no std::optional");
  return {name, member, Presence::Required};
}

template <class Record, class T>
constexpr Field<Record, std::optional<T>> optional(std::string_view name, std::optional<T> Record::*member) {
  return {name, member, Presence::Optional};
}

template <class Record, class Member>
constexpr Field<Record, Member> with_default(std::string_view name, Member Record::*member) {
  static_assert(!record::IsOptional<Member>::value, "a field with a default is no std::optional");
  return {name, member, Presence::Default};
}

namespace record {

// Why a value does not fit, in the JSON reader's words.
using Read = qarn_support::Result<void, std::string>;

template <class T>
concept Record = requires {
  { T::kName } -> std::convertible_to<std::string_view>;
  T::fields();
};

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

// How the reader names a value it did not expect: null, boolean `true`,
// integer `5`, floating point `10.0`, string "x", sequence, map.
std::string unexpected(const nlohmann::json& value);
std::string invalid_type(const nlohmann::json& value, std::string_view expected);
// "unknown field `x`, expected `a`", "... `a` or `b`", "... one of `a`, `b`,
// `c`"; for a record without fields "unknown field `x`, there are no fields".
std::string unknown_field(std::string_view key, const std::vector<std::string_view>& fields);
std::string missing_field(std::string_view name);
std::string invalid_length(std::size_t given, std::string_view record, std::size_t fields);

Read read_text(const nlohmann::json& value, std::string& out);
Read read_integer(const nlohmann::json& value, std::int64_t& out);
Read read_boolean(const nlohmann::json& value, bool& out);

template <Record R>
std::string struct_name() {
  return fmt::format("struct {}", R::kName);
}

template <class T>
std::string expected_of() {
  if constexpr (std::is_same_v<T, std::string>) return "a string";
  else if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
  else if constexpr (std::is_same_v<T, bool>) return "a boolean";
  else if constexpr (IsVector<T>::value) return "a sequence";
  else return struct_name<T>();
}

template <Record R>
Read read_record(const nlohmann::json& value, R& out);

template <class T>
Read read_value(const nlohmann::json& value, T& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    return read_text(value, out);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return read_integer(value, out);
  } else if constexpr (std::is_same_v<T, bool>) {
    return read_boolean(value, out);
  } else if constexpr (IsVector<T>::value) {
    if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
    T items;
    items.reserve(value.size());
    for (const auto& element : value) {
      auto& item = items.emplace_back();
      if (auto read = read_value(element, item); !read) return read;
    }
    out = std::move(items);
    return {};
  } else {
    static_assert(Record<T>, "an argument field is a text, an integer, a boolean, a list or a record");
    return read_record(value, out);
  }
}

template <class R, class M>
Read read_field(const Field<R, M>& field, const nlohmann::json& value, R& out) {
  auto& member = out.*field.member;
  if constexpr (IsOptional<M>::value) {
    if (value.is_null()) return {};
    return read_value(value, member.emplace());
  } else {
    if (value.is_null()) return std::unexpected(invalid_type(value, expected_of<M>()));
    return read_value(value, member);
  }
}

template <Record R>
std::vector<std::string_view> field_names() {
  std::vector<std::string_view> names;
  std::apply([&](const auto&... field) { (names.push_back(field.name), ...); }, R::fields());
  return names;
}

template <Record R>
Read read_object(const nlohmann::json& value, R& out) {
  constexpr std::size_t kFields = std::tuple_size_v<decltype(R::fields())>;
  std::array<bool, kFields> given{};
  // The JSON object keeps its keys sorted by their bytes, so the first key
  // refused is the first in byte order.
  for (const auto& [key, member] : value.items()) {
    bool known = false;
    Read read;
    std::size_t index = 0;
    std::apply(
        [&](const auto&... field) {
          ((field.name == key ? (known = given[index] = true, read = read_field(field, member, out), void()) : void(),
            ++index),
           ...);
        },
        R::fields());
    if (!known) return std::unexpected(unknown_field(key, field_names<R>()));
    if (!read) return read;
  }
  Read missing;
  std::size_t index = 0;
  std::apply(
      [&](const auto&... field) {
        ((missing && !given[index] && field.presence == Presence::Required
              ? (missing = std::unexpected(missing_field(field.name)), void())
              : void(),
          ++index),
         ...);
      },
      R::fields());
  return missing;
}

template <Record R>
Read read_array(const nlohmann::json& value, R& out) {
  constexpr std::size_t kFields = std::tuple_size_v<decltype(R::fields())>;
  if (value.size() != kFields) return std::unexpected(invalid_length(value.size(), struct_name<R>(), kFields));
  Read read;
  std::size_t index = 0;
  std::apply(
      [&](const auto&... field) {
        ((read ? (read = read_field(field, value[index], out), void()) : void(), ++index), ...);
      },
      R::fields());
  return read;
}

template <Record R>
Read read_record(const nlohmann::json& value, R& out) {
  if (value.is_object()) return read_object(value, out);
  if constexpr (requires { R::kReadsFromArray; }) {
    if (value.is_array()) return read_array(value, out);
  }
  return std::unexpected(invalid_type(value, struct_name<R>()));
}

}  // namespace record

// Reads a tool's arguments into its record; any problem is "The arguments
// for {tool} are not valid: {reason}.".
template <record::Record R>
Result<R> parse(std::string_view tool, const nlohmann::json& arguments) {
  R out{};
  if (auto read = record::read_record(arguments, out); !read)
    return std::unexpected(ToolError(ToolError::Kind::BadArguments,
                                     fmt::format("The arguments for {} are not valid: {}.", tool, read.error())));
  return out;
}

}  // namespace qarn_mcp::tools
