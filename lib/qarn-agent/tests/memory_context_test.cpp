// The memory told to the model before a summary: who takes part, what is
// known of them, and how the text shrinks into its budget.
#include "qarn_agent/brain/memory_context.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <string>

#include "brief_library.hpp"
#include "qarn_core/settings/settings.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_mcp/store/views.hpp"

namespace qarn_agent::brain::context {
namespace {

// 2024-05-01 and 2024-05-02, 12:00 UTC: the same calendar day in any zone
// the tests run in.
constexpr std::int64_t kMemoryMay1Noon = 1'714'564'800'000;
constexpr std::int64_t kMemoryMay2Noon = kMemoryMay1Noon + 86'400'000;

class MemoryContextTest : public testing::BriefLibrary {
 protected:
  static qarn_mcp::store::SpeakerView speaking(std::string key, std::optional<std::string> state,
                                               std::optional<std::string> person) {
    return {.key = key, .name = key, .label = key, .state = std::move(state), .person_id = std::move(person)};
  }
};

TEST_F(MemoryContextTest, GathersWhatTheLibraryKnowsOfTheIdentifiedSpeakers) {
  const std::string here = meeting("Planning", kMemoryMay2Noon);
  const std::string earlier = meeting(std::nullopt, kMemoryMay1Noon);
  const std::string ann = person("Ann   Lee", "Lead", "Orvek Labs");
  const std::string bob = person("Bob");
  const std::string cy = person("Cy", std::nullopt, "Acme");
  run("INSERT INTO people (id, name, color_idx, is_owner, created_at, updated_at) VALUES ('me', 'Mia', 0, 1, 1, 1)", {});
  speaker(earlier, "S1", "confirmed", ann);
  speaker(here, "S1", "confirmed", ann);
  fact(ann, "Prefers mornings.", earlier);
  fact(ann, std::string(300, 'x'), earlier);
  fact(ann, "Said it here.", here);
  follow_up("Book the room", earlier, ann, kMemoryMay2Noon);
  follow_up("Filed in this meeting", here, ann);
  follow_up("Somebody else's", earlier, bob);

  qarn_mcp::store::MeetingView view{.id = here};
  view.speakers = {speaking("S1", "confirmed", ann), speaking("S2", "auto", ann), speaking("S3", "suggested", bob),
                   speaking("S4", "confirmed", std::nullopt), speaking("S5", "owner", cy)};
  const auto legacy = qarn_core::settings::legacy_default_lexicon();
  const std::vector<std::string> vocabulary{"GENETEC", legacy[0], "Zorblat", " zorblat ", "Quillon"};

  const Memory memory = gather(store(), db_, view, vocabulary);

  EXPECT_EQ(memory.owner, "Mia");
  EXPECT_EQ(memory.terms, (std::vector<std::string>{"Zorblat", "Quillon", "GENETEC", legacy[0]}));
  ASSERT_EQ(memory.participants.size(), 2u);
  const Participant& a = memory.participants[0];
  EXPECT_EQ(a.name, "Ann Lee");
  EXPECT_EQ(a.facts, (std::vector<std::string>{std::string(197, 'x') + "...", "Prefers mornings."}));
  EXPECT_EQ(a.meetings, (std::vector<std::pair<std::string, std::string>>{{"Untitled meeting", "2024-05-01"}}));
  ASSERT_EQ(a.follow_ups.size(), 1u);
  EXPECT_EQ(a.follow_ups[0].first, "Book the room");
  EXPECT_EQ(a.follow_ups[0].second, "2024-05-02");

  const std::string text = fit(memory, 6000);
  EXPECT_EQ(text,
            "The app's user: Mia\n"
            "People in this meeting:\n"
            "- Ann Lee (Lead at Orvek Labs)\n"
            "  Known: " + std::string(197, 'x') + "...; Prefers mornings.\n"
            "  Other recent meetings: Untitled meeting (2024-05-01)\n"
            "  Open follow-ups they own: Book the room (due 2024-05-02)\n"
            "- Cy (Acme)\n"
            "Terms to spell as written: Zorblat, Quillon, GENETEC, " + legacy[0]);
}

TEST_F(MemoryContextTest, SpeakersWithoutAnIdentifiedPersonGiveNoPeople) {
  const std::string bob = person("Bob");
  qarn_mcp::store::MeetingView view{.id = meeting("Call", kMemoryMay1Noon)};
  for (const char* state : {"suggested", "unknown", "rejected", "short"})
    view.speakers.push_back(speaking(state, state, bob));
  EXPECT_EQ(fit(gather(store(), db_, view, {}), 6000), "");
}

TEST(MemoryContextClip, CollapsesWhiteSpaceAndCutsLongTexts) {
  EXPECT_EQ(clip("  a \n b  ", 10), "a b");
  EXPECT_EQ(clip("abcd efgh", 8), "abcd...");
  EXPECT_EQ(clip("ééééé", 4), "é...");
  EXPECT_EQ(clip("abcdef", 2), "...");
}

Memory memory_with_terms(std::size_t terms) {
  Memory m;
  Participant p{.name = "Ann"};
  p.facts = {"f1", "f2"};
  p.meetings = {{"m1", "2024-05-01"}, {"m2", "2024-05-02"}};
  p.follow_ups = {{"t1", std::nullopt}};
  m.participants.push_back(p);
  for (std::size_t i = 0; i < terms; ++i) m.terms.push_back(fmt::format("T{:02}", i));
  return m;
}

std::size_t shown_terms(const std::string& text) {
  const auto at = text.find("Terms to spell as written: ");
  if (at == std::string::npos) return 0;
  return static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(), ',')) + 1;
}

TEST(MemoryContextFit, TermsShrinkBeforeAnythingElse) {
  const Memory memory = memory_with_terms(40);
  const std::size_t people = fit(memory_with_terms(0), 1000).size();
  // A line break, the heading, then "Tnn" per term with ", " between them.
  auto budget_for = [&](std::size_t n) { return people + 1 + 27 + n * 5 - 2; };
  EXPECT_EQ(shown_terms(fit(memory, budget_for(40))), 40u);
  for (std::size_t n : {20u, 10u, 5u}) {
    const std::string text = fit(memory, budget_for(n));
    EXPECT_EQ(shown_terms(text), n);
    EXPECT_EQ(shown_terms(fit(memory, budget_for(n * 2) - 1)), n);
    EXPECT_NE(text.find("m2 (2024-05-02)"), std::string::npos) << "meetings dropped before the terms";
  }
  const std::string no_terms = fit(memory, budget_for(5) - 1);
  EXPECT_EQ(no_terms, fit(memory_with_terms(0), 1000));
  // Then the meetings, one at a time.
  const std::string one_meeting = fit(memory, no_terms.size() - 1);
  EXPECT_EQ(one_meeting.find("m2"), std::string::npos);
  EXPECT_NE(one_meeting.find("m1 (2024-05-01)"), std::string::npos);
  EXPECT_NE(one_meeting.find("Known: f1; f2"), std::string::npos);
}

TEST(MemoryContextFit, CutsToWholeLinesWhenNothingIsLeftToShrink) {
  Memory memory{.owner = "Mia"};
  memory.participants.push_back({.name = "Ann"});
  EXPECT_EQ(fit(memory, 49), "The app's user: Mia\nPeople in this meeting:\n- Ann");
  EXPECT_EQ(fit(memory, 48), "The app's user: Mia\nPeople in this meeting:");
  EXPECT_EQ(fit(memory, 42), "The app's user: Mia");
  EXPECT_EQ(fit(memory, 5), "The a");
  EXPECT_EQ(fit(Memory{}, 0), "");
}

}  // namespace
}  // namespace qarn_agent::brain::context
