// The argument records of the people tools, as `parse` reads them, and the
// check of the fact ids `update_person` retracts. Texts arrive untrimmed;
// the handlers trim them and hold them to their limits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "qarn_mcp/tools/record.hpp"

namespace qarn_mcp::tools::people {

struct EvidenceArgs {
  std::string meeting_id;
  std::string speaker_key;
  std::string person_name;
  std::string quote;
  std::int64_t source_ms = 0;

  static constexpr std::string_view kName = "EvidenceArgs";
  static constexpr auto fields() {
    using A = EvidenceArgs;
    return std::tuple{required("meeting_id", &A::meeting_id), required("speaker_key", &A::speaker_key),
                      required("person_name", &A::person_name), required("quote", &A::quote),
                      required("source_ms", &A::source_ms)};
  }
};

struct ListPeopleArgs {
  std::optional<std::string> query;

  static constexpr std::string_view kName = "ListPeopleArgs";
  static constexpr auto fields() { return std::tuple{optional("query", &ListPeopleArgs::query)}; }
};

struct PersonArgs {
  std::string person_id;

  static constexpr std::string_view kName = "PersonArgs";
  static constexpr auto fields() { return std::tuple{required("person_id", &PersonArgs::person_id)}; }
};

// One fact to add. Agents may also send it as an array of the four values
// in field order: [text, meeting_id, source_ms, state].
struct FactArg {
  std::string text;
  std::string meeting_id;
  std::int64_t source_ms = 0;
  std::string state;

  static constexpr std::string_view kName = "FactArg";
  static constexpr bool kReadsFromArray = true;
  static constexpr auto fields() {
    return std::tuple{required("text", &FactArg::text), required("meeting_id", &FactArg::meeting_id),
                      required("source_ms", &FactArg::source_ms), required("state", &FactArg::state)};
  }
};

struct UpdatePersonArgs {
  std::string person_id;
  std::optional<std::string> role;
  std::optional<std::string> org;
  std::vector<FactArg> add_facts;
  std::vector<std::string> retract_fact_ids;

  static constexpr std::string_view kName = "UpdatePersonArgs";
  static constexpr auto fields() {
    using A = UpdatePersonArgs;
    return std::tuple{required("person_id", &A::person_id), optional("role", &A::role), optional("org", &A::org),
                      with_default("add_facts", &A::add_facts),
                      with_default("retract_fact_ids", &A::retract_fact_ids)};
  }
};

inline constexpr std::size_t kFactIdChars = 128;

// Each id trimmed and at most 128 characters, named "retract_fact_ids" in
// the sentences.
Result<std::vector<std::string>> retract_fact_ids(const std::vector<std::string>& given);

}  // namespace qarn_mcp::tools::people
