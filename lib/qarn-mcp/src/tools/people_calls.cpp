// The people tools' calls: each argument checked in the documented order,
// the first failure answered, then one store operation.

#include "qarn_core/text/text.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_mcp/tools/args.hpp"
#include "qarn_mcp/tools/people.hpp"
#include "qarn_mcp/tools/people_args.hpp"
#include "qarn_mcp/tools/result.hpp"

namespace qarn_mcp::tools::people {
namespace {

constexpr std::size_t kIdChars = 128;
constexpr std::size_t kLongTextChars = 4000;
constexpr std::size_t kMaxListItems = 100;

Result<> propose_speaker_evidence(const store::McpStore& store, std::string_view agent,
                                  const nlohmann::json& arguments) {
  auto args = QARN_TRY(parse<EvidenceArgs>("propose_speaker_evidence", arguments));
  store::EvidenceInput input;
  input.meeting_id = QARN_TRY(text("meeting_id", args.meeting_id, kIdChars));
  input.speaker_key = QARN_TRY(text("speaker_key", args.speaker_key, kIdChars));
  input.person_name = QARN_TRY(name_text("person_name", args.person_name, kNameChars));
  input.quote = QARN_TRY(lines_text("quote", args.quote, kLongTextChars));
  input.source_ms = static_cast<std::int64_t>(QARN_TRY(offset("source_ms", args.source_ms)));
  auto stored = QARN_TRY(store.propose_speaker_evidence(agent, input));
  nlohmann::json out = store::serialize(stored);
  out["note"] = "Stored as evidence. The speaker is not named until the user confirms it in the app.";
  return to_json(std::move(out));
}

Result<> list_people(const store::McpStore& store, const nlohmann::json& arguments) {
  auto args = QARN_TRY(parse<ListPeopleArgs>("list_people", arguments));
  // A blank query lists everybody.
  auto query = QARN_TRY(opt_text("query", args.query, kNameChars));
  auto people = QARN_TRY(store.list_people(query.value_or("")));
  return to_json(nlohmann::json{{"people", store::serialize(std::span<const store::PersonItem>(people))}});
}

Result<> get_person(const store::McpStore& store, const nlohmann::json& arguments) {
  auto args = QARN_TRY(parse<PersonArgs>("get_person", arguments));
  auto id = QARN_TRY(text("person_id", args.person_id, kIdChars));
  auto person = QARN_TRY(store.get_person(id));
  return to_json(person);
}

// A role or organisation: a blank one goes to the store as given, which
// clears the field.
Result<std::optional<std::string>> role_or_org(std::string_view name, const std::optional<std::string>& value) {
  if (!value || qarn_core::trim(*value).empty()) return value;
  return name_text(name, *value, kNameChars);
}

Result<store::FactInput> fact_input(const FactArg& fact) {
  const std::string_view state = qarn_core::trim(fact.state);
  if (state != "confirmed" && state != "high") return std::unexpected(bad("A fact's state must be confirmed or high."));
  store::FactInput input;
  input.state = std::string(state);
  input.text = QARN_TRY(name_text("A fact's text", fact.text, kLongTextChars));
  input.meeting_id = QARN_TRY(text("meeting_id", fact.meeting_id, kIdChars));
  input.source_ms = static_cast<std::int64_t>(QARN_TRY(offset("source_ms", fact.source_ms)));
  return input;
}

Result<> update_person(const store::McpStore& store, std::string_view agent, const nlohmann::json& arguments) {
  auto args = QARN_TRY(parse<UpdatePersonArgs>("update_person", arguments));
  QARN_CHECK(count("add_facts", args.add_facts.size(), 0, kMaxListItems));
  QARN_CHECK(count("retract_fact_ids", args.retract_fact_ids.size(), 0, kMaxListItems));
  auto role = QARN_TRY(role_or_org("role", args.role));
  auto org = QARN_TRY(role_or_org("org", args.org));
  store::PersonUpdate update;
  update.add_facts = QARN_TRY(each(args.add_facts, fact_input));
  update.person_id = QARN_TRY(text("person_id", args.person_id, kIdChars));
  update.retract_fact_ids = QARN_TRY(retract_fact_ids(args.retract_fact_ids));
  if (!args.role && !args.org && update.add_facts.empty() && update.retract_fact_ids.empty())
    return std::unexpected(bad("Nothing to change. Pass role, org, add_facts or retract_fact_ids."));
  update.role = std::move(role);
  update.org = std::move(org);
  auto person = QARN_TRY(store.update_person(agent, update));
  return to_json(person);
}

}  // namespace

Result<> call(const store::McpStore& store, std::string_view agent, std::string_view name,
              const nlohmann::json& arguments) {
  if (name == "propose_speaker_evidence") return propose_speaker_evidence(store, agent, arguments);
  if (name == "list_people") return list_people(store, arguments);
  if (name == "get_person") return get_person(store, arguments);
  if (name == "update_person") return update_person(store, agent, arguments);
  return std::unexpected(unknown(name));
}

}  // namespace qarn_mcp::tools::people
