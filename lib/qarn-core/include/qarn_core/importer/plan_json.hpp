// The import plan as the front end receives it, and the user's changes to it
// as the front end sends them back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qarn_core/importer/plan.hpp"
#include "qarn_support/result.hpp"

namespace qarn_core::importer::pair {

// Every key of every record in its fixed order, absent values as null, so
// one plan always writes the same bytes.
std::string plan_json(const ImportPlan& plan);

// A JSON array of {"op": "move"|"skip"|"unskip", "itemId", "toKey"?}. Any
// bad element refuses the whole list, with a sentence naming the element
// and its fault, so no part of a list is ever applied.
qarn_support::Result<std::vector<Override>, std::string> read_overrides(std::string_view json_text);

}  // namespace qarn_core::importer::pair
