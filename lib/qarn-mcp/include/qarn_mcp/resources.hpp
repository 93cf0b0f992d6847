// The meeting resource: each recorded meeting as one Markdown document an
// agent can read by its address, orvek://meeting/<meeting_id>, with the
// details, speakers, summary, follow-ups and the start of the transcript.
// The server answers resources/templates/list, resources/list and
// resources/read with these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "qarn_mcp/store/error.hpp"
#include "qarn_support/result.hpp"

namespace qarn_mcp::store {
class McpStore;
}  // namespace qarn_mcp::store

namespace qarn_mcp::resources {

inline constexpr std::string_view kPrefix = "orvek://meeting/";
inline constexpr int kNotFound = -32002;
inline constexpr int kInternal = -32603;
// Characters of transcript lines a document holds, each with its line break.
inline constexpr std::size_t kTranscriptChars = 60000;

// A JSON-RPC error of a resource request: code and message, no data.
struct ResourceError {
  int code = 0;
  std::string message;
  friend bool operator==(const ResourceError&, const ResourceError&) = default;
};

template <class T = nlohmann::json>
using Result = qarn_support::Result<T, ResourceError>;

// The resources/templates/list result: the one meeting template.
nlohmann::json templates();
// The resources/list result: the 20 newest meetings.
Result<> list(const store::McpStore& store);
// The resources/read result: one Markdown text content under the address
// as the request gave it.
Result<> read(const store::McpStore& store, std::string_view uri);

// The meeting id of an address: 1 to 128 ASCII letters, digits, "-" or "_"
// after the prefix; any other address has none.
std::optional<std::string> meeting_id(std::string_view uri);
// An ISO 8601 time as "2026-10-27 14:30 UTC"; a text that does not read as
// a time is shown as it is.
std::string when(std::string_view iso);
// "45 s", "12 min", "1 h 30 min", or "length not known".
std::string length(std::optional<std::int64_t> ms);
// A store failure as an internal error with the store's message.
ResourceError internal(const store::StoreError& error);

}  // namespace qarn_mcp::resources
