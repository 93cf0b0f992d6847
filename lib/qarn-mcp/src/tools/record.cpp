#include "qarn_mcp/tools/record.hpp"

#include <limits>

namespace qarn_mcp::tools::record {

std::string unexpected(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null: return "null";
    case Type::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Type::number_integer:
    case Type::number_unsigned: return fmt::format("integer `{}`", value.dump());
    case Type::number_float: return fmt::format("floating point `{}`", value.dump());
    // The reader shows the text the agent sent, with JSON's escapes.
    case Type::string:
      return fmt::format("string {}", value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    case Type::array: return "sequence";
    case Type::object: return "map";
    case Type::binary:
    case Type::discarded: break;
  }
  return "a value";
}

std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", unexpected(value), expected);
}

std::string unknown_field(std::string_view key, const std::vector<std::string_view>& fields) {
  if (fields.empty()) return fmt::format("unknown field `{}`, there are no fields", key);
  std::string expected;
  if (fields.size() == 1) {
    expected = fmt::format("`{}`", fields[0]);
  } else if (fields.size() == 2) {
    expected = fmt::format("`{}` or `{}`", fields[0], fields[1]);
  } else {
    expected = "one of ";
    for (std::size_t i = 0; i < fields.size(); ++i) expected += fmt::format("{}`{}`", i == 0 ? "" : ", ", fields[i]);
  }
  return fmt::format("unknown field `{}`, expected {}", key, expected);
}

std::string missing_field(std::string_view name) { return fmt::format("missing field `{}`", name); }

std::string invalid_length(std::size_t given, std::string_view record, std::size_t fields) {
  return fmt::format("invalid length {}, expected {} with {} elements", given, record, fields);
}

Read read_text(const nlohmann::json& value, std::string& out) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  out = value.get<std::string>();
  return {};
}

Read read_integer(const nlohmann::json& value, std::int64_t& out) {
  if (value.is_number_unsigned()) {
    // The JSON reader keeps integers above the signed range unsigned.
    if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::unexpected(fmt::format("invalid value: integer `{}`, expected i64", value.dump()));
  } else if (!value.is_number_integer()) {
    return std::unexpected(invalid_type(value, "i64"));
  }
  out = value.get<std::int64_t>();
  return {};
}

Read read_boolean(const nlohmann::json& value, bool& out) {
  if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
  out = value.get<bool>();
  return {};
}

}  // namespace qarn_mcp::tools::record
