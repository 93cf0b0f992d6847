#include "qarn_mcp/tools/meeting_args.hpp"

#include "qarn_mcp/tools/args.hpp"

namespace qarn_mcp::tools::meetings {

Result<std::vector<std::string>> topics(const std::vector<std::string>& given) {
  return each(given, [](const std::string& topic) { return name_text("each topic", topic, kTopicChars); });
}

}  // namespace qarn_mcp::tools::meetings
