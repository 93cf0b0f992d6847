#include "qarn_mcp/tools/people_args.hpp"

#include "qarn_mcp/tools/args.hpp"

namespace qarn_mcp::tools::people {

Result<std::vector<std::string>> retract_fact_ids(const std::vector<std::string>& given) {
  return each(given, [](const std::string& id) { return text("retract_fact_ids", id, kFactIdChars); });
}

}  // namespace qarn_mcp::tools::people
