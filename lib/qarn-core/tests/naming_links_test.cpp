#include <gtest/gtest.h>

#include <algorithm>

#include "naming_support.hpp"
#include "qarn_core/naming/links.hpp"

namespace qarn_core::naming {
namespace links_test {
namespace {

using qarn_test::voice_from_seed;
using voiceprints::Channel;
using voiceprints::SampleSource;

class NamingLinksTest : public NamingFixture {};

TEST_F(NamingLinksTest, NamingAnUnlinkedIdentityGivesThePersonItsUndecidedSpeakersEverywhere) {
  for (const bool user : {false, true}) {
    SCOPED_TRACE(user ? "the user" : "somebody else");
    const auto ada = someone("Ada", true, user);
    const auto unnamed = identity(user ? "Unknown-0002" : "Unknown-0001");
    std::vector<std::string> meetings;
    for (int i = 0; i < 4; ++i) meetings.push_back(meeting());
    const std::string& here = meetings[0];
    speaker(here, "mic:0", std::nullopt, unnamed, "unknown");
    speaker(meetings[1], "sys:1", std::nullopt, unnamed, "unknown");
    speaker(meetings[2], "sys:0", std::nullopt, unnamed, "suggested");
    speaker(meetings[3], "sys:2", std::nullopt, unnamed, "rejected");
    const auto theirs = add(sample_of(voiceprints::OwnerRef::identity(unnamed, ""), voice_from_seed(3), 5,
                                      SampleSource::Auto, Channel::System, meetings[1], "sys:1"));
    const auto asked = ask(here, "mic:0");
    const std::vector<std::string> others = {ask(meetings[1], "sys:1"), ask(meetings[2], "sys:0"),
                                             ask(meetings[3], "sys:2")};

    auto named = reply(asked, as(ada));
    ASSERT_TRUE(named) << named.error().debug();
    std::vector<std::string> expected(meetings.begin(), meetings.begin() + 3);
    std::ranges::sort(expected);
    EXPECT_EQ(*named, (AnswerOutcome{AnswerOutcome::Named{ada, expected, false}}));

    const auto relabelled = user ? repo::SpeakerState::Owner : repo::SpeakerState::Auto;
    for (const auto& [meeting_id, key] : {std::pair{meetings[1], "sys:1"}, std::pair{meetings[2], "sys:0"}}) {
      const auto row = speaker_row(meeting_id, key);
      ASSERT_TRUE(row);
      EXPECT_EQ(row->person_id, ada);
      EXPECT_EQ(row->state, relabelled);
      EXPECT_EQ(row->identity_id, unnamed);
    }
    EXPECT_EQ(question_state(others[0]), "answered");
    EXPECT_EQ(question_state(others[1]), "answered");
    const auto rejected = speaker_row(meetings[3], "sys:2");
    ASSERT_TRUE(rejected);
    EXPECT_EQ(rejected->state, repo::SpeakerState::Rejected);
    EXPECT_EQ(rejected->person_id, std::nullopt);
    EXPECT_EQ(question_state(others[2]), "open");

    EXPECT_EQ(count("SELECT COUNT(*) FROM identities WHERE id = ?1 AND person_id = ?2", {unnamed, ada}), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM voice_samples WHERE id = ?1 AND owner_kind = 'person' AND owner_id = ?2",
                    {theirs, ada}),
              1);
    auto recorded = changes();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].identity_or_person, unnamed);
    EXPECT_EQ(recorded[0].from_label, user ? "Unknown-0002" : "Unknown-0001");
    EXPECT_EQ(recorded[0].to_person_id, ada);
    EXPECT_EQ(recorded[0].meeting_ids, expected);
    exec("DELETE FROM identity_changes");
  }
}

TEST_F(NamingLinksTest, SpeakersConfirmedAsSomebodyElseLetGoOfTheIdentity) {
  const auto ada = someone("Ada");
  const auto bea = someone("Bea");
  const auto unnamed = identity("Unknown-0001");
  const auto here = meeting();
  const auto beas = meeting();
  const auto adas = meeting();
  speaker(here, "mic:0", std::nullopt, unnamed, "unknown");
  speaker(beas, "mic:0", bea, unnamed, "confirmed");
  speaker(adas, "mic:0", ada, unnamed, "confirmed");

  auto named = reply(ask(here, "mic:0"), as(ada));
  ASSERT_TRUE(named) << named.error().debug();
  // Only the named speaker's meeting: confirmed speakers are never relabelled.
  EXPECT_EQ(*named, (AnswerOutcome{AnswerOutcome::Named{ada, {here}, false}}));
  EXPECT_EQ(speaker_row(beas, "mic:0")->identity_id, std::nullopt);
  EXPECT_EQ(speaker_row(beas, "mic:0")->person_id, bea);
  EXPECT_EQ(speaker_row(adas, "mic:0")->identity_id, unnamed);
  ASSERT_EQ(changes().size(), 1u);
  EXPECT_EQ(changes()[0].meeting_ids, std::vector<std::string>{here});
}

TEST_F(NamingLinksTest, IdentityOfReadsTheLinkOrNothing) {
  const auto ada = someone("Ada");
  const auto linked = identity("Unknown-0004", ada);
  const auto read = [&](const std::string& id) {
    return db_->with_conn([&](Conn& conn) { return identity_of(conn, id); });
  };
  const auto found = read(linked);
  ASSERT_TRUE(found) << found.error().debug();
  EXPECT_EQ(*found, (std::optional<Ident>(Ident{linked, "Unknown-0004", ada})));
  const auto missing = read("01J0000000000000000000000Z");
  ASSERT_TRUE(missing) << missing.error().debug();
  EXPECT_EQ(*missing, std::nullopt);
}

}  // namespace
}  // namespace links_test
}  // namespace qarn_core::naming
