// The JSON object value form of the settings record: the same keys and rules
// as the file, for code that merges settings as JSON values (settings sync).
// It pulls in nlohmann-json: include it from sources only.
#pragma once

#include "qarn_core/settings/settings.hpp"
#include "qarn_core/settings/json_value.hpp"

namespace qarn_core::settings {

Result<json_value::Json> to_value(const Settings& settings);
Result<Settings> from_value(const json_value::Json& value);

}  // namespace qarn_core::settings
