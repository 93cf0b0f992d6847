#include "qarn_core/db/json_text.hpp"

#include <nlohmann/json.hpp>

namespace qarn_core {

std::string to_json_string_array(const std::vector<std::string>& items) {
  return nlohmann::json(items).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<std::vector<std::string>> parse_json_string_array(std::string_view text) {
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return fail(Error::json("not valid JSON"));
  if (!parsed.is_array()) return fail(Error::json("expected a JSON array of strings"));
  std::vector<std::string> out;
  out.reserve(parsed.size());
  for (const auto& item : parsed) {
    if (!item.is_string()) return fail(Error::json("expected a JSON array of strings"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace qarn_core
