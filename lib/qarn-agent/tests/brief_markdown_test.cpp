#include <gtest/gtest.h>

#include "qarn_agent/brain/markdown.hpp"

namespace qarn_agent::brain::markdown {
namespace brief_markdown_test {

using schema::Brief;
using schema::FactKind;
using schema::PersonNote;

PersonNote note(std::optional<std::string> name, std::optional<std::string> key, bool named) {
  return PersonNote{std::move(name), std::move(key), "Runs support", FactKind::Role, std::nullopt, named};
}

TEST(BriefMarkdown, RendersTheExampleAndNothingForAnEmptyBrief) {
  Brief b;
  b.tldr = "Budget agreed.";
  b.decisions = {{"Ship in May", 75'000}};
  b.people = {{"Ilse", std::nullopt, "Owns the launch", FactKind::Role, std::nullopt, true}};
  EXPECT_EQ(render_markdown(b),
            "Budget agreed.\n\n## Decisions\n\n- Ship in May (1:15)\n\n## People\n\n- **Ilse**: Owns the launch\n");
  EXPECT_EQ(render_markdown(Brief{}), "");
}

TEST(BriefMarkdown, EverySectionInOrderWithItsLineForms) {
  Brief b;
  b.title = "not shown";
  b.format = "not shown";
  b.tldr = "  Two\nlines   and\tspaces ";
  b.key_points = {{"Point", std::nullopt}, {"", 3'723'000}};
  b.action_items = {{"Both", "Ilse", "Friday", 61'000},
                    {"Owner", "Tom", std::nullopt, std::nullopt},
                    {"Blank owner", "   ", "Friday", std::nullopt},
                    {"Neither", std::nullopt, " ", std::nullopt}};
  b.open_questions = {{"Who pays?", 59'999}};
  b.chapters = {{"Intro", 0, ""}, {"Budget\nplan", 600'000, "Money  talk."}};
  b.topics = {"alpha", "  ", "beta\ngamma"};
  EXPECT_EQ(render_markdown(b),
            "Two lines and spaces\n\n"
            "## Key points\n\n- Point\n-  (1:02:03)\n\n"
            "## Action items\n\n- Both (Ilse, due Friday) (1:01)\n- Owner (Tom)\n- Blank owner (due Friday)\n- Neither\n\n"
            "## Open questions\n\n- Who pays? (0:59)\n\n"
            "## Chapters\n\n- **Intro** (0:00)\n- **Budget plan** (10:00): Money talk.\n\n"
            "Topics: alpha, beta gamma\n");
  Brief topics_only;
  topics_only.topics = {"alpha", "beta"};
  EXPECT_EQ(render_markdown(topics_only), "Topics: alpha, beta\n");
}

TEST(BriefMarkdown, PeopleGoByNameOrByTheirLabelUntilNamed) {
  struct Case {
    PersonNote note;
    std::string_view line;
  };
  const std::vector<Case> cases = {
      {note("Ilse", "Speaker 2", false), "- **Speaker 2** (not named yet): Runs support"},
      {note("Ilse", " ", false), "- **Ilse** (not named yet): Runs support"},
      {note("Ilse", "Speaker 2", true), "- **Ilse**: Runs support"},
      {note(std::nullopt, "Speaker 2", true), "- **Speaker 2**: Runs support"},
      {note(std::nullopt, std::nullopt, false), "- **Someone** (not named yet): Runs support"},
      {note("", std::nullopt, true), "- **Someone**: Runs support"},
  };
  for (const auto& c : cases) EXPECT_EQ(person_line(c.note), c.line);
  PersonNote stamped = note("Ilse", std::nullopt, true);
  stamped.at_ms = 3'600'000;
  EXPECT_EQ(person_line(stamped), "- **Ilse**: Runs support (1:00:00)");
}

TEST(BriefMarkdown, MomentsBelowAndFromAnHour) {
  const std::vector<std::pair<std::uint64_t, std::string_view>> cases = {
      {0, " (0:00)"},          {59'999, " (0:59)"},          {61'000, " (1:01)"},
      {3'599'999, " (59:59)"}, {3'600'000, " (1:00:00)"},    {3'723'000, " (1:02:03)"},
      {36'000'000, " (10:00:00)"},
  };
  for (auto [ms, text] : cases) EXPECT_EQ(moment(ms), text) << ms;
  EXPECT_EQ(moment(std::nullopt), "");
}

}  // namespace brief_markdown_test
}  // namespace qarn_agent::brain::markdown
