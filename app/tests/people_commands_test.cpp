// The people commands through cmd-harness: the people list and its search,
// a person's page, edits, merges and deletes with the meetings they
// announce, and the voice key they all need before changing anything.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "corvane/commands/naming.hpp"
#include "naming_library.hpp"
#include "qarn_support/text.hpp"
#include "test_voices.hpp"

namespace corvane::commands::people::commands_test {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::ulid_ending;

const std::string kMe = ulid_ending("P0");
const std::string kNatalia = ulid_ending("P1");
const std::string kAlice = ulid_ending("P2");
const std::string kAl = ulid_ending("P3");
const std::string kBob = ulid_ending("P4");
const std::string kNobody = ulid_ending("PZ");
const std::string kMeetingA = ulid_ending("M1");
const std::string kMeetingB = ulid_ending("M2");
const std::string kMeetingC = ulid_ending("M3");
const std::string kGoneSentence(naming::kGone);

std::string with_id(const std::string& id) { return json({{"id", id}}).dump(); }

std::string merging(const std::string& keep, const std::string& drop) {
  return json({{"keepId", keep}, {"dropId", drop}}).dump();
}

std::string patching(const std::string& id, const std::string& patch_json) {
  return R"({"id":")" + id + R"(","patch":)" + patch_json + "}";
}

// The user (Me), Natalia heard in meetings A and C, Bob heard in B, and
// Alice and Al, never heard. Natalia has two saved voice samples.
class PeopleCommands : public testing::NamingLibrary {
 protected:
  void SetUp() override {
    NamingLibrary::SetUp();
    if (HasFatalFailure()) return;
    person(kMe, "Me", /*is_owner=*/true);
    person(kNatalia, "Natalia", false, "Engineer");
    person(kAlice, "alice");
    person(kAl, "Al");
    person(kBob, "Bob");
    meeting(kMeetingA, 1000);
    meeting(kMeetingB, 2000);
    meeting(kMeetingC, 3000);
    speaker(kMeetingA, "mic:0", kNatalia, "confirmed");
    speaker(kMeetingC, "sys:1", kNatalia, "auto");
    speaker(kMeetingB, "sys:0", kBob, "confirmed");
    sample(kNatalia, qarn_test::voice_from_seed(1));
    sample(kNatalia, qarn_test::voice_from_seed(2));
  }

  std::vector<std::string> listed(const std::string& args) {
    std::vector<std::string> ids;
    for (const auto& summary : answered("list_people", args)) ids.push_back(summary["id"]);
    return ids;
  }

  std::int64_t people_count() { return number("SELECT COUNT(*) FROM people"); }
};

TEST_F(PeopleCommands, TheListIsEveryoneRecentlyHeardFirstOrThoseWhoseNameHoldsTheSearch) {
  const std::vector<std::string> everyone = {kNatalia, kBob, kAl, kAlice, kMe};
  for (const std::string args : {"{}", R"({"q":null})", R"({"q":""})", R"({"q":" \t "})"})
    EXPECT_EQ(listed(args), everyone) << args;
  EXPECT_EQ(listed(R"({"q":" ALI "})"), (std::vector<std::string>{kNatalia, kAlice}));
  EXPECT_THAT(refused("list_people", R"({"q":5})"), HasSubstr("`q`"));

  const json natalia = answered("list_people", R"({"q":"natalia"})").at(0);
  EXPECT_EQ(natalia, json({{"id", kNatalia},
                           {"name", "Natalia"},
                           {"role", "Engineer"},
                           {"org", nullptr},
                           {"colorIdx", 0},
                           {"isOwner", false},
                           {"keepVoice", true},
                           {"lastHeardAt", 3000},
                           {"meetingCount", 2},
                           {"talkMs", 40000}}));
}

TEST_F(PeopleCommands, APersonsPageIsFoundByTheIdInAnyCaseWithBlanksAround) {
  std::string lower = qarn_support::ascii_lower(kNatalia);
  const json page = answered("get_person", with_id("  " + lower + "\n"));
  EXPECT_EQ(page["id"], kNatalia);
  EXPECT_EQ(page["sampleCount"], 2);
  EXPECT_EQ(page["consentNote"], nullptr);
  ASSERT_EQ(page["meetings"].size(), 2u);
  EXPECT_EQ(page["meetings"][0]["id"], kMeetingC);
  EXPECT_EQ(page["meetings"][1]["id"], kMeetingA);

  EXPECT_EQ(refused("get_person", with_id("natalia")), kNotUnderstood);
  EXPECT_EQ(refused("get_person", with_id(kNobody)), kGoneSentence);
  EXPECT_THAT(refused("get_person", "{}"), HasSubstr("`id`"));
}

TEST_F(PeopleCommands, AnEditTrimsClearsOrKeepsEachFieldAndAlwaysStampsThePerson) {
  sql("UPDATE people SET updated_at = 1, updated_by = 'agent'");
  const std::string before = library_dump();
  EXPECT_EQ(refused("update_person", patching(kNatalia, R"({"name":"   "})")), "A person needs a name.");
  EXPECT_EQ(refused("update_person", patching(kNatalia, R"({"name":")" + std::string(141, 'n') + R"("})")),
            "A name can be at most 140 characters.");
  EXPECT_EQ(refused("update_person", patching(kNatalia, R"({"name":"Bob\u0007\u001b[31mred\u0000x"})")),
            "A name holds a control character.");
  for (const std::string patch : {R"({"name":"A","name":"B"})", R"({"name":5})", R"({"keepVoice":"no"})",
                                  R"("Natalia")", R"(null)"})
    EXPECT_THAT(refused("update_person", patching(kNatalia, patch)), HasSubstr("`patch`")) << patch;
  EXPECT_EQ(refused("update_person", patching("P1", "{}")), kNotUnderstood);
  EXPECT_EQ(refused("update_person", patching(kNobody, "{}")), kGoneSentence);
  EXPECT_EQ(library_dump(), before);

  json page = answered("update_person", patching(kNatalia, "{}"));
  EXPECT_EQ(page["name"], "Natalia");
  EXPECT_EQ(page["role"], "Engineer");
  EXPECT_GT(number("SELECT updated_at FROM people WHERE id = '" + kNatalia + "'"), 1);
  EXPECT_EQ(text("SELECT updated_by FROM people WHERE id = '" + kNatalia + "'"), std::nullopt);

  page = answered("update_person", patching(kNatalia, R"({"name":" Nat ","role":null,"org":" Acme ","x":1})"));
  EXPECT_EQ(page["name"], "Nat");
  EXPECT_EQ(page["role"], "Engineer");
  EXPECT_EQ(page["org"], "Acme");
  page = answered("update_person", patching(kNatalia, R"({"role":"","consentNote":" asked "})"));
  EXPECT_EQ(page["role"], nullptr);
  EXPECT_EQ(page["consentNote"], "asked");
  EXPECT_THAT(updated(), IsEmpty());

  page = answered("update_person", patching(kNatalia, R"({"keepVoice":false})"));
  EXPECT_EQ(page["keepVoice"], false);
  EXPECT_EQ(page["sampleCount"], 0);
  EXPECT_EQ(number("SELECT COUNT(*) FROM voice_samples"), 0);
}

TEST_F(PeopleCommands, AMergeFoldsTheDroppedPersonIntoTheKeptOneAndAnnouncesTheirMeetings) {
  std::string natalia_lower = kNatalia;
  natalia_lower.back() = qarn_support::ascii_lower(natalia_lower.back());
  const std::vector<std::pair<std::string, std::string>> refusals = {
      {merging(kNatalia, " " + natalia_lower), "Pick two different people."},
      {merging(kNobody, kNobody), kGoneSentence},
      {merging(kNobody, kNatalia), kGoneSentence},
      {merging(kNatalia, kNobody), kGoneSentence},
      {merging(kNatalia, kMe), "You cannot merge yourself into somebody else."},
      {merging("me", kNatalia), std::string(kNotUnderstood)},
      {merging(kNatalia, "nobody"), std::string(kNotUnderstood)},
  };
  EXPECT_EQ(listed("{}").size(), 5u);
  const std::string before = library_dump();
  for (const auto& [args, sentence] : refusals) {
    EXPECT_EQ(refused("merge_people", args), sentence) << args;
    EXPECT_THAT(updated(), IsEmpty()) << args;
  }
  EXPECT_EQ(library_dump(), before);

  const json me = answered("merge_people", merging(kMe, kNatalia));
  EXPECT_EQ(me["id"], kMe);
  EXPECT_EQ(me["role"], "Engineer") << "an empty role is taken from the dropped person";
  EXPECT_EQ(me["sampleCount"], 2);
  EXPECT_EQ(me["meetings"].size(), 2u);
  EXPECT_THAT(updated(), ElementsAre(kMeetingC, kMeetingA));
  EXPECT_EQ(number("SELECT COUNT(*) FROM people WHERE id = '" + kNatalia + "'"), 0);

  EXPECT_EQ(answered("merge_people", merging(kBob, kAlice))["id"], kBob);
  EXPECT_THAT(updated(), IsEmpty()) << "Alice was heard in no meeting";
  EXPECT_EQ(people_count(), 3);
}

TEST_F(PeopleCommands, ADeleteAnnouncesThePersonsMeetingsOnceAndThenFindsNobody) {
  speaker(kMeetingA, "sys:4", kBob, "suggested");
  EXPECT_EQ(answered("delete_person", with_id(kBob)), json(nullptr));
  EXPECT_THAT(updated(), ElementsAre(kMeetingB, kMeetingA));
  EXPECT_EQ(number("SELECT COUNT(*) FROM meeting_speakers WHERE person_id IS NULL AND state = 'unknown'"), 2);

  EXPECT_EQ(refused("delete_person", with_id(kBob)), kGoneSentence);
  EXPECT_THAT(updated(), IsEmpty());
  EXPECT_EQ(refused("delete_person", with_id("bob")), kNotUnderstood);
  EXPECT_EQ(people_count(), 4);
}

TEST_F(PeopleCommands, AVoiceKeyThatCannotBeReadStopsEveryChangeButNotTheReads) {
  lock_voices();
  EXPECT_EQ(listed("{}").size(), 5u);
  EXPECT_EQ(answered("get_person", with_id(kNatalia))["sampleCount"], 2);

  const std::string before = library_dump();
  const std::string locked(naming::kVoicesLocked);
  EXPECT_EQ(refused("update_person", patching(kBob, R"({"name":"Robert"})")), locked);
  EXPECT_EQ(refused("merge_people", merging(kBob, kAlice)), locked);
  EXPECT_EQ(refused("delete_person", with_id(kBob)), locked);
  EXPECT_THAT(updated(), IsEmpty());
  EXPECT_EQ(library_dump(), before);
}

}  // namespace
}  // namespace corvane::commands::people::commands_test
