// A JSON value as compact text that never throws: bytes that are not UTF-8
// become U+FFFD instead of failing the dump.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace corvane::commands {

inline std::string dump_replacing(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace corvane::commands
