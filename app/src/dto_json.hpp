// The JSON form of the records that other records and the recorder's status
// embed. Private to the app library: nlohmann's headers stay out of dto.hpp.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "corvane/dto.hpp"

namespace corvane::dto {

nlohmann::ordered_json json_of(const SpeakerRef& value);
nlohmann::ordered_json json_of(const TurnRef& value);

// Texts from the system may carry bytes that are not UTF-8; they are replaced
// rather than failing the answer or the event.
std::string dump(const nlohmann::ordered_json& value);

// An "or null" member: the value, or JSON null when there is none.
template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace corvane::dto
