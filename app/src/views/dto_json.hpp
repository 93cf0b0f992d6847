// The JSON form of the records that other records and the recorder's status
// embed. Private to the app library: nlohmann's headers stay out of dto.hpp.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string_view>

#include "corvane/views/dto.hpp"

namespace corvane::dto {

nlohmann::ordered_json json_of(const SpeakerRef& value);
nlohmann::ordered_json json_of(const TurnRef& value);

// Texts from the system may carry bytes that are not UTF-8; they are replaced
// rather than failing the answer or the event.
std::string dump(const nlohmann::ordered_json& value);

// 32-bit floats go out in their shortest form (qarn_support::shortest_float_json),
// which the JSON library cannot write: the member is dumped as null first and
// `raw` then takes the place of the first `"key":null` (a string value cannot
// hold that text, its quotes would be escaped; no earlier nested object may
// use the key).
std::string with_raw_member(std::string dumped, std::string_view key, std::string_view raw);
// A JSON array of 32-bit floats in their shortest form.
std::string float_list_json(std::span<const float> values);

// An "or null" member: the value, or JSON null when there is none.
template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace corvane::dto
