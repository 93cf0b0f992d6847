// How the record writers put optional members: written as null, or left out.
#pragma once

#include <cmath>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qarn_mcp::store {

template <class T>
nlohmann::json or_null(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// A 32-bit number widened to 64 bits; null when absent or not finite.
inline nlohmann::json or_null(const std::optional<float>& value) {
  if (!value || !std::isfinite(*value)) return nullptr;
  return static_cast<double>(*value);
}

template <class T>
void put_if_present(nlohmann::json& object, std::string_view key, const std::optional<T>& value) {
  if (value) object[std::string(key)] = *value;
}

// Each element by its own record's writer, in order.
template <class Records>
nlohmann::json array_of(const Records& records) {
  auto array = nlohmann::json::array();
  for (const auto& record : records) array.push_back(serialize(record));
  return array;
}

}  // namespace qarn_mcp::store
