#include "records/fields.hpp"

#include <fmt/core.h>
#include <sodium.h>

#include "ops/strict_json.hpp"

namespace qarn_sync::records {
namespace {

SyncError record_error(std::string_view what, std::string why) {
  return SyncError::core(qarn_core::Error::json(fmt::format("{}: {}", what, why)));
}

}  // namespace

Result<std::vector<nlohmann::json>> fields_of(std::string_view what, const nlohmann::json& value,
                                              std::initializer_list<Field> fields) {
  std::vector<nlohmann::json> out;
  out.reserve(fields.size());
  if (value.is_array()) {
    if (value.size() != fields.size())
      return std::unexpected(record_error(what, fmt::format("{} fields where {} belong", value.size(), fields.size())));
    for (const auto& element : value) out.push_back(element);
    return out;
  }
  if (!value.is_object()) return std::unexpected(record_error(what, "not an object"));
  for (const Field& field : fields) {
    auto found = value.find(std::string(field.key));
    if (found == value.end()) {
      if (!field.optional) return std::unexpected(record_error(what, fmt::format("missing field `{}`", field.key)));
      out.emplace_back(nullptr);
    } else {
      out.push_back(*found);
    }
  }
  return out;
}

Result<std::vector<nlohmann::json>> read_fields(std::string_view what, std::string_view text,
                                                std::initializer_list<Field> fields) {
  // The strict reader refuses a repeated key at every depth and anything
  // but white space after the value.
  ops::StrictJson json(what, text);
  auto value = json.read_value();
  QARN_CHECK(json.finish());
  if (!value) return std::unexpected(record_error(what, "no JSON value"));
  return fields_of(what, *value, fields);
}

Result<std::uint32_t> u32_of(std::string_view what, std::string_view key, const nlohmann::json& value) {
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= UINT32_MAX) return value.get<std::uint32_t>();
  if (value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() >= 0 &&
      value.get<std::int64_t>() <= UINT32_MAX)
    return static_cast<std::uint32_t>(value.get<std::int64_t>());
  return std::unexpected(record_error(what, fmt::format("`{}` is not a number from 0 to 4294967295", key)));
}

Result<std::string> text_of(std::string_view what, std::string_view key, const nlohmann::json& value) {
  if (!value.is_string()) return std::unexpected(record_error(what, fmt::format("`{}` is not a string", key)));
  return value.get<std::string>();
}

Result<qarn_core::Secret> secret_of(std::string_view what, std::string_view key, nlohmann::json& value) {
  if (!value.is_string()) return std::unexpected(record_error(what, fmt::format("`{}` is not a string", key)));
  auto& text = value.get_ref<std::string&>();
  qarn_core::Secret secret(text);
  sodium_memzero(text.data(), text.size());
  return secret;
}

qarn_core::Secret into_secret(std::string& written) {
  qarn_core::Secret secret(std::vector<char>(written.begin(), written.end()));
  sodium_memzero(written.data(), written.size());
  return secret;
}

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte < 0x20) {
      out.append("\\u00");
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

}  // namespace qarn_sync::records
