// A tool's answer as JSON. Areas turn their store result into the value the
// server prints with `to_json`: a record through its writer (`serialize`,
// beside the record), or a JSON value the area built. The value is written
// once here, so a text the library holds that is not UTF-8 fails this call
// as `Failed` rather than the connection later. The store operation has run
// by then, and its change stays.
#pragma once

#include <utility>

#include <nlohmann/json.hpp>

#include "qarn_mcp/tools/tools.hpp"

namespace qarn_mcp::tools {

// "The result could not be written: {}." with the writer's message.
Result<> to_json(nlohmann::json value);

template <class Record>
  requires requires(const Record& record) {
    { serialize(record) } -> std::convertible_to<nlohmann::json>;
  }
Result<> to_json(const Record& record) {
  return to_json(nlohmann::json(serialize(record)));
}

}  // namespace qarn_mcp::tools
