// Writing the account's answers for the front end: compact JSON, with any
// byte that is not UTF-8 replaced rather than failing the answer.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "qarn_account/view.hpp"

namespace qarn_account {

namespace json_out {
inline std::string dump(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
}  // namespace json_out

namespace view {
nlohmann::ordered_json as_json(const AccountView& view);
}  // namespace view

}  // namespace qarn_account
