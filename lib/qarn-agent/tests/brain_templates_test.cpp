#include "qarn_agent/brain/templates.hpp"

#include <gtest/gtest.h>

namespace qarn_agent::brain::templates {
namespace brain_templates_test {

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(BrainTemplates, BuiltInsInTheirFixedOrder) {
  const auto all = builtin();
  ASSERT_EQ(all.size(), 11u);
  std::vector<std::string> ids;
  for (const auto& t : all) {
    ids.push_back(t.id);
    EXPECT_TRUE(t.builtin) << t.id;
    EXPECT_FALSE(t.instructions.empty()) << t.id;
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"automatic", "general", "one_on_one", "standup", "interview",
                                            "customer_call", "lecture", "brainstorm", "site_walk", "phone_call",
                                            "personal_memo"}));
  EXPECT_EQ(all[8].name, "Site walk / field debrief");
}

TEST(BrainTemplates, IdsComeFromTheAsciiLettersAndDigitsOfTheName) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Weekly Sync: Team A", "custom-weekly-sync-team-a"},
      {"Café notes", "custom-caf-notes"},
      {"週次の定例会議", "custom-template"},
      {"?!--", "custom-template"},
      {"  __Q3 plan__ ", "custom-q3-plan"},
  };
  for (const auto& [name, id] : cases) {
    auto made = new_custom(name, "Focus on decisions.", {});
    ASSERT_TRUE(made) << name;
    EXPECT_EQ(made->id, id) << name;
    EXPECT_FALSE(made->builtin);
  }
}

TEST(BrainTemplates, ATakenIdGetsTheNextFreeNumber) {
  std::vector<Template> existing = builtin();
  for (std::string_view expected : {"custom-standup", "custom-standup-2", "custom-standup-3"}) {
    auto made = new_custom("Standup", "Blockers first.", existing);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->id, expected);
    existing.push_back(*made);
  }
}

TEST(BrainTemplates, ChecksInOrderCountingCharacters) {
  const std::string accented60 = repeated("é", 60);
  struct Case {
    std::string name;
    std::string instructions;
    std::optional<TemplateError> error;
  };
  const Case cases[] = {
      {" \t\u3000", "x", TemplateError::NameMissing},
      {"", "", TemplateError::NameMissing},
      {repeated("a", 61), "", TemplateError::NameTooLong},
      {"Name", " \n ", TemplateError::InstructionsMissing},
      {"Name", repeated("b", 4001), TemplateError::InstructionsTooLong},
      {accented60, repeated("ü", 4000), std::nullopt},
      {"  " + repeated("a", 60) + "  ", "ok", std::nullopt},
  };
  for (const auto& c : cases) {
    auto made = new_custom(c.name, c.instructions, {});
    if (c.error) {
      ASSERT_FALSE(made) << c.name;
      EXPECT_EQ(made.error(), *c.error) << c.name;
    } else {
      EXPECT_TRUE(made) << c.name;
    }
  }
  EXPECT_EQ(message(TemplateError::NameTooLong), "Keep the template name to 60 characters or fewer.");
  EXPECT_EQ(message(TemplateError::InstructionsMissing), "Say what the summary should focus on.");
}

TEST(BrainTemplates, KeepsTheTrimmedTexts) {
  auto made = new_custom("  Team  Review\n", "\tKeep  it SHORT. ", {});
  ASSERT_TRUE(made);
  EXPECT_EQ(made->name, "Team  Review");
  EXPECT_EQ(made->instructions, "Keep  it SHORT.");
}

TEST(BrainTemplates, ResolvePrefersBuiltInsAndFallsBackToAutomatic) {
  const std::vector<Template> custom = {{"custom-x", "X", "x", false}, {"general", "Shadow", "s", false}};
  EXPECT_EQ(resolve(" general ", custom).name, "General");
  EXPECT_EQ(resolve("custom-x", custom).name, "X");
  for (std::string_view id : {"", "nope", "custom-gone", "GENERAL"}) EXPECT_EQ(resolve(id, custom).id, "automatic");
}

TEST(BrainTemplates, JsonFormInKeyOrder) {
  EXPECT_EQ(to_json({"custom-a", "A", "i", false}).dump(),
            R"({"id":"custom-a","name":"A","instructions":"i","builtin":false})");
}

}  // namespace brain_templates_test
}  // namespace qarn_agent::brain::templates
