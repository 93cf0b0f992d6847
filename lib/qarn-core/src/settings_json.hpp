// The JSON object value form of the settings record: the same keys and rules
// as the file, for code that merges settings as JSON values.
#pragma once

#include "json_value.hpp"
#include "qarn_core/settings.hpp"

namespace qarn_core::settings {

Result<json_value::Json> to_value(const Settings& settings);
Result<Settings> from_value(const json_value::Json& value);

}  // namespace qarn_core::settings
