#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "qarn_mcp/store/store.hpp"
#include "qarn_mcp/tools/people.hpp"
#include "qarn_mcp/tools/tools.hpp"

namespace qarn_mcp::tools::people_tools_test {
namespace {

using nlohmann::json;

// Keeps what the tools handed over and answers with empty records.
class PeopleToolsStore final : public store::McpStore {
 public:
  mutable int calls = 0;
  mutable std::optional<std::string> query;
  mutable std::optional<store::PersonUpdate> update;
  mutable std::optional<store::EvidenceInput> evidence;

  store::Result<store::EvidenceResult> propose_speaker_evidence(std::string_view,
                                                                const store::EvidenceInput& input) const override {
    ++calls;
    evidence = input;
    return store::EvidenceResult{.id = "E1"};
  }
  store::Result<std::vector<store::PersonItem>> list_people(std::string_view q) const override {
    ++calls;
    query = std::string(q);
    return std::vector<store::PersonItem>{{.id = "P1", .name = "Ilse"}};
  }
  store::Result<store::PersonView> update_person(std::string_view, const store::PersonUpdate& u) const override {
    ++calls;
    update = u;
    return store::PersonView{.person = {.id = u.person_id, .name = "Ilse"}};
  }
};

std::string refusal(const Result<>& result) { return result ? "(no failure)" : result.error().message(); }

json fact(std::string state, std::int64_t source_ms = 0, std::string text = "Runs the Berlin office") {
  return {{"text", std::move(text)}, {"meeting_id", "M1"}, {"source_ms", source_ms}, {"state", std::move(state)}};
}

TEST(McpPeopleTools, DefinitionsNameFourToolsWithTheirAccess) {
  const auto defs = people::defs();
  ASSERT_EQ(defs.size(), 4u);
  EXPECT_EQ(defs[0].name, "propose_speaker_evidence");
  EXPECT_EQ(defs[0].effect, ToolEffect::Write);
  EXPECT_EQ(defs[1].effect, ToolEffect::ReadOnly);
  EXPECT_EQ(defs[2].effect, ToolEffect::ReadOnly);
  EXPECT_EQ(defs[3].name, "update_person");
  EXPECT_EQ(defs[3].effect, ToolEffect::Write);
  const json& facts = defs[3].input_schema.at("properties").at("add_facts");
  EXPECT_EQ(facts.at("items").at("required"), json({"text", "meeting_id", "source_ms", "state"}));
  EXPECT_EQ(facts.at("items").at("additionalProperties"), false);
  EXPECT_EQ(defs[1].input_schema.at("required"), json::array());

  std::vector<std::string> names;
  for (const auto& def : tools::list()) names.push_back(def.name);
  const auto at = [&](std::string_view name) { return std::ranges::find(names, name) - names.begin(); };
  EXPECT_EQ(at("list_people"), at("propose_speaker_evidence") + 1);
  EXPECT_EQ(at("update_person"), at("get_person") + 1);
  EXPECT_LT(at("get_meeting"), at("propose_speaker_evidence"));
}

TEST(McpPeopleTools, UpdatePersonChecksCountsFactsAndIdsBeforeTheStore) {
  const std::vector<json> too_many(101, fact("high"));
  const std::vector<std::pair<json, std::string>> refused = {
      {{{"person_id", "P1"}}, "Nothing to change. Pass role, org, add_facts or retract_fact_ids."},
      {{{"person_id", "P1"}, {"add_facts", json::array()}, {"retract_fact_ids", json::array()}},
       "Nothing to change. Pass role, org, add_facts or retract_fact_ids."},
      {{{"person_id", ""}, {"add_facts", too_many}}, "add_facts can have at most 100 items."},
      {{{"person_id", "P1"}, {"role", std::string(141, 'r')}}, "role can be at most 140 characters."},
      {{{"person_id", "P1"}, {"add_facts", {fact("High")}}}, "A fact's state must be confirmed or high."},
      {{{"person_id", "P1"}, {"add_facts", {fact("high", -1)}}}, "source_ms cannot be negative."},
      {{{"person_id", "P1"}, {"add_facts", {fact("high", 0, " ")}}}, "A fact's text cannot be empty."},
      {{{"person_id", "P1"}, {"retract_fact_ids", {std::string(129, 'f')}}},
       "retract_fact_ids can be at most 128 characters."},
      {{{"person_id", "P1"}, {"retract_fact_ids", {" "}}}, "retract_fact_ids cannot be empty."},
      {{{"person_id", "P1"}, {"add_facts", nullptr}},
       "The arguments for update_person are not valid: invalid type: null, expected a sequence."},
  };
  for (const auto& [arguments, message] : refused) {
    PeopleToolsStore store;
    EXPECT_EQ(refusal(call(store, "agent", "update_person", arguments)), message) << arguments;
    EXPECT_EQ(store.calls, 0);
  }

  PeopleToolsStore store;
  // A fact may come as an array of its four values; the state is trimmed.
  auto done = call(store, "agent", "update_person",
                   {{"person_id", " P1 "},
                    {"role", ""},
                    {"add_facts", {fact(" high "), json({"Likes tea", "M2", 5, "confirmed"})}}});
  ASSERT_TRUE(done) << refusal(done);
  EXPECT_EQ(store.update->person_id, "P1");
  EXPECT_EQ(store.update->role, "");
  EXPECT_EQ(store.update->org, std::nullopt);
  ASSERT_EQ(store.update->add_facts.size(), 2u);
  EXPECT_EQ(store.update->add_facts[0].state, "high");
  EXPECT_EQ(store.update->add_facts[1].text, "Likes tea");
  EXPECT_EQ(store.update->add_facts[1].source_ms, 5);
}

TEST(McpPeopleTools, EvidenceAlwaysCarriesItsNoteAndABlankQueryListsEverybody) {
  PeopleToolsStore store;
  const json evidence = {{"meeting_id", "M1"},
                         {"speaker_key", "S2"},
                         {"person_name", " " + std::string(140, 'n') + " "},
                         {"quote", "Thanks, Ilse."},
                         {"source_ms", 1200}};
  auto stored = call(store, "agent", "propose_speaker_evidence", evidence);
  ASSERT_TRUE(stored) << refusal(stored);
  EXPECT_EQ(*stored, json({{"id", "E1"},
                           {"note", "Stored as evidence. The speaker is not named until the user confirms it in the "
                                    "app."}}));
  EXPECT_EQ(store.evidence->person_name, std::string(140, 'n'));

  const std::vector<std::pair<json, std::string>> refused = {
      {{{"person_name", std::string(141, 'n')}}, "person_name can be at most 140 characters."},
      {{{"person_name", std::string("Bob\a\0", 5)}}, "person_name holds a control character."},
      {{{"quote", std::string(4001, 'q')}}, "quote can be at most 4000 characters."},
      {{{"source_ms", -5}}, "source_ms cannot be negative."},
  };
  for (const auto& [changes, message] : refused) {
    json arguments = evidence;
    arguments.update(changes);
    PeopleToolsStore untouched;
    EXPECT_EQ(refusal(call(untouched, "agent", "propose_speaker_evidence", arguments)), message) << changes;
    EXPECT_EQ(untouched.calls, 0);
  }

  auto everybody = call(store, "agent", "list_people", {{"query", "  "}});
  ASSERT_TRUE(everybody) << refusal(everybody);
  EXPECT_EQ(store.query, "");
  EXPECT_EQ(everybody->at("people").at(0).at("name"), "Ilse");
  EXPECT_EQ(refusal(call(store, "agent", "list_people", {{"query", std::string(141, 'q')}})),
            "query can be at most 140 characters.");
}

}  // namespace
}  // namespace qarn_mcp::tools::people_tools_test
