// The JSON form of the records that other records and the recorder's status
// embed. Private to the app library: nlohmann's headers stay out of dto.hpp.
#pragma once

#include <nlohmann/json.hpp>

#include "corvane/dto.hpp"

namespace corvane::dto {

nlohmann::ordered_json json_of(const SpeakerRef& value);
nlohmann::ordered_json json_of(const TurnRef& value);

// Texts from the system may carry bytes that are not UTF-8; they are replaced
// rather than failing the answer or the event.
std::string dump(const nlohmann::ordered_json& value);

}  // namespace corvane::dto
