#include "corvane/dto.hpp"

#include <nlohmann/json.hpp>

namespace corvane::dto {

// Texts from the system may carry bytes that are not UTF-8; they are replaced
// rather than failing the event.
static std::string dump(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string to_json(const AppError& value) { return dump({{"message", value.message}}); }

std::string to_json(const Updated& value) { return dump({{"id", value.id}}); }

std::string to_json(const Progress& value) {
  return dump({{"id", value.id}, {"stage", value.stage}, {"fraction", value.fraction}});
}

}  // namespace corvane::dto
