#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "naming_people_support.hpp"
#include "qarn_core/naming/views.hpp"

namespace qarn_core::naming::views {
namespace people_views_test {

class PeopleViewsTest : public PeopleFixture {
 protected:
  std::vector<PersonSummary> listed(std::string_view query) {
    auto people = list_people(*db_, query);
    EXPECT_TRUE(people) << people.error().debug();
    return people.value_or(std::vector<PersonSummary>{});
  }

  static std::vector<std::string> names(const std::vector<PersonSummary>& people) {
    std::vector<std::string> out;
    for (const auto& person : people) out.push_back(person.name);
    return out;
  }
};

TEST_F(PeopleViewsTest, QueryFindsItsTextAnywhereInTheNameIgnoringCaseAndNeverHeardPeopleComeLast) {
  const auto ada = someone("Ada");
  const auto madison = someone("Madison");
  someone("Chad");  // never heard
  someone("Bob");
  someone("ÉTIENNE");
  spoke(meeting(1000), "mic:0", ada, 100);
  spoke(meeting(5000), "sys:0", madison, 100);

  EXPECT_EQ(names(listed(" AD ")), (std::vector<std::string>{"Madison", "Ada", "Chad"}));
  EXPECT_EQ(names(listed("éti")), (std::vector<std::string>{"ÉTIENNE"}));
  EXPECT_EQ(names(listed(" \t")), (std::vector<std::string>{"Madison", "Ada", "Bob", "Chad", "ÉTIENNE"}));
}

TEST_F(PeopleViewsTest, EqualLastMeetingsAreOrderedByLowerCasedNameThenId) {
  const auto shared = meeting(3000);
  std::vector<std::string> ids;
  for (const char* name : {"bea", "Ada", "Ada"}) {
    ids.push_back(someone(name));
    spoke(shared, "mic:" + std::to_string(ids.size()), ids.back(), 10);
  }
  std::vector<std::string> ada_ids = {ids[1], ids[2]};
  std::ranges::sort(ada_ids);

  const auto people = listed("");
  ASSERT_EQ(people.size(), 3u);
  EXPECT_EQ((std::vector<std::string>{people[0].id, people[1].id, people[2].id}),
            (std::vector<std::string>{ada_ids[0], ada_ids[1], ids[0]}));
}

TEST_F(PeopleViewsTest, MeetingsCountSpeakersOfThePersonAndUndecidedCarriersOfTheirIdentities) {
  const auto ada = someone("Ada");
  const auto bob = someone("Bob");
  const auto voice = identity("Unknown-0001", ada);
  const auto m1 = meeting(1000, "Weekly");
  const auto m2 = meeting(2000);
  const auto m3 = meeting(3000);
  const auto m4 = meeting(4000);
  spoke(m1, "mic:0", ada, 1000, "confirmed");
  spoke(m1, "sys:0", ada, std::nullopt, "suggested");  // no talk counts 0
  spoke(m1, "sys:1", std::nullopt, 500, "unknown", voice);
  spoke(m2, "sys:0", std::nullopt, 700, "auto", voice);
  spoke(m3, "sys:0", std::nullopt, 900, "rejected", voice);  // the user said no
  spoke(m4, "sys:0", bob, 900, "confirmed", voice);          // somebody else's speaker

  auto detail = person_detail(*db_, ada);
  ASSERT_TRUE(detail) << detail.error().debug();
  EXPECT_EQ(detail->meetings, (std::vector<PersonMeeting>{{m2, std::nullopt, 2000, 700}, {m1, "Weekly", 1000, 1500}}));
  EXPECT_EQ(detail->summary.last_heard_at, 2000);
  EXPECT_EQ(detail->summary.meeting_count, 2u);
  EXPECT_EQ(detail->summary.talk_ms, 2200);

  const auto people = listed("bob");
  ASSERT_EQ(people.size(), 1u);
  EXPECT_EQ(people[0].meeting_count, 1u);
}

TEST_F(PeopleViewsTest, PageCountsTheSamplesOfThePersonAndOfTheirIdentities) {
  const auto ada = someone("Ada", {.role = "Analyst", .consent_note = "asked"});
  const auto other = someone("Bob");
  add(sample_of(as_person(ada)));
  add(sample_of(voiceprints::OwnerRef::identity(identity("Unknown-0001", ada), "Unknown-0001")));
  add(sample_of(voiceprints::OwnerRef::identity(identity("Unknown-0002"), "Unknown-0002")));
  add(sample_of(as_person(other)));

  auto detail = person_detail(*db_, ada);
  ASSERT_TRUE(detail) << detail.error().debug();
  EXPECT_EQ(detail->sample_count, 2u);
  EXPECT_EQ(detail->consent_note, "asked");
  EXPECT_EQ(detail->summary.last_heard_at, std::nullopt);
  EXPECT_EQ(detail->summary.talk_ms, 0);
}

TEST_F(PeopleViewsTest, PageOfSomebodyWhoIsGoneIsNotFound) {
  const auto ada = someone("Ada");
  exec("DELETE FROM people WHERE id = ?1", {ada});
  auto detail = person_detail(*db_, ada);
  ASSERT_FALSE(detail);
  EXPECT_EQ(detail.error(), Error::not_found("person " + ada));
}

TEST_F(PeopleViewsTest, ViewsAreWrittenWithCamelCaseKeysInOrder) {
  const PersonSummary summary{.id = "p1",
                              .name = "Ada",
                              .role = std::nullopt,
                              .org = "ACME",
                              .color_idx = 3,
                              .is_owner = false,
                              .keep_voice = true,
                              .last_heard_at = 2000,
                              .meeting_count = 1,
                              .talk_ms = 700};
  auto list = to_json(std::vector<PersonSummary>{summary});
  ASSERT_TRUE(list) << list.error().debug();
  EXPECT_EQ(*list,
            R"([{"id":"p1","name":"Ada","role":null,"org":"ACME","colorIdx":3,"isOwner":false,"keepVoice":true,)"
            R"("lastHeardAt":2000,"meetingCount":1,"talkMs":700}])");

  auto page = to_json(PersonDetail{.summary = summary,
                                   .consent_note = std::nullopt,
                                   .sample_count = 2,
                                   .meetings = {{"m1", std::nullopt, 2000, 700}}});
  ASSERT_TRUE(page) << page.error().debug();
  EXPECT_EQ(*page,
            R"({"id":"p1","name":"Ada","role":null,"org":"ACME","colorIdx":3,"isOwner":false,"keepVoice":true,)"
            R"("lastHeardAt":2000,"meetingCount":1,"talkMs":700,"consentNote":null,"sampleCount":2,)"
            R"("meetings":[{"id":"m1","title":null,"startedAt":2000,"talkMs":700}]})");
}

}  // namespace people_views_test
}  // namespace qarn_core::naming::views
