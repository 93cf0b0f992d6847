#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "naming_people_support.hpp"
#include "qarn_core/naming/people.hpp"
#include "qarn_core/repo/facts.hpp"
#include "qarn_core/repo/questions.hpp"
#include "qarn_core/repo/speakers.hpp"
#include "qarn_core/repo/tasks.hpp"

namespace qarn_core::naming {
namespace people_edits_test {

class PeopleEditsTest : public PeopleFixture {
 protected:
  Result<repo::Person> edit(const std::string& id, std::string_view patch_json) {
    auto patch = person_patch_from_json(patch_json);
    EXPECT_TRUE(patch) << patch.error().debug();
    return update_person(*db_, *vault_, id, patch.value_or(PersonPatch{}));
  }

  repo::SpeakerRow speaker_row(const std::string& meeting_id, const std::string& key) {
    auto row = repo::SpeakerRepo(*db_).get(meeting_id, key);
    EXPECT_TRUE(row && *row) << key;
    return row.value_or(std::nullopt).value_or(repo::SpeakerRow{});
  }

  void voice(const std::string& meeting_id, const std::string& key) {
    auto stored = tx([&](Conn& conn) {
      return vault_->put_cluster_embedding_in(conn, voiceprints::ClusterEmbedding{.meeting_id = meeting_id,
                                                                                  .speaker_key = key,
                                                                                  .space = "titanet-large-v1",
                                                                                  .embedding = {0.5f, 0.5f},
                                                                                  .created_at = 5});
    });
    ASSERT_TRUE(stored && *stored) << key;
  }

  void identity_change(const std::string& to_person) {
    exec("INSERT INTO identity_changes (id, identity_or_person, from_label, to_person_id, meeting_ids, created_at) "
         "VALUES (?1, 'identity', 'Unknown-0001', ?2, '[]', 1)",
         {new_id(), to_person});
  }

  std::string fact(const std::string& person_id) {
    auto made = repo::FactRepo(*db_).create(repo::NewPersonFact{.person_id = person_id, .text = "likes tea"});
    EXPECT_TRUE(made) << made.error().debug();
    return made ? made->id : std::string();
  }

  std::string task(std::optional<std::string> owner, std::optional<std::string> for_person = std::nullopt) {
    auto made = repo::TaskRepo(*db_).create(
        repo::NewTask{.text = "send the notes", .owner_person_id = std::move(owner), .for_person_id = for_person});
    EXPECT_TRUE(made) << made.error().debug();
    return made ? made->id : std::string();
  }

  std::optional<repo::Task> stored_task(const std::string& id) {
    auto got = repo::TaskRepo(*db_).get(id);
    EXPECT_TRUE(got) << got.error().debug();
    return got.value_or(std::nullopt);
  }

  std::int64_t samples_of(const std::string& person_id) {
    return count("SELECT COUNT(*) FROM voice_samples WHERE owner_kind = 'person' AND owner_id = ?1", {person_id});
  }
};

TEST_F(PeopleEditsTest, PatchReadsTheObjectAndTheArrayFormAndRefusesAnythingElse) {
  struct Case {
    std::string json;
    std::optional<PersonPatch> read;  // none: refused
  };
  const std::vector<Case> cases = {
      {"{}", PersonPatch{}},
      {R"({"name":" Ada ","role":null,"x":1,"keepVoice":false})",
       PersonPatch{.name = " Ada ", .keep_voice = false}},
      {R"([null,"r","o","c",true])", PersonPatch{.role = "r", .org = "o", .consent_note = "c", .keep_voice = true}},
      {R"({"name":"a","name":"b"})", std::nullopt},
      {R"({"role":5})", std::nullopt},
      {R"({"keepVoice":"yes"})", std::nullopt},
      {R"([null,null,null,null])", std::nullopt},
      {R"([1,null,null,null,null])", std::nullopt},
      {R"("name")", std::nullopt},
      {R"({"name":"a"} x)", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = person_patch_from_json(c.json);
    if (c.read) {
      ASSERT_TRUE(read) << c.json << ": " << read.error().debug();
      EXPECT_EQ(*read, *c.read) << c.json;
    } else {
      ASSERT_FALSE(read) << c.json;
      EXPECT_TRUE(read.error().is(Error::Kind::Json)) << c.json;
    }
  }
}

TEST_F(PeopleEditsTest, EditTrimsTextsClearsBlankOnesAndStampsEveryEdit) {
  const auto ada = someone("Ada", {.role = "Analyst", .org = "ACME", .consent_note = "asked"});
  ASSERT_TRUE(repo::PeopleRepo(*db_).set_role_org(ada, std::nullopt, std::nullopt, "Pellam"));

  auto unchanged = edit(ada, "{}");
  ASSERT_TRUE(unchanged) << unchanged.error().debug();
  EXPECT_EQ(unchanged->role, "Analyst");
  EXPECT_EQ(unchanged->updated_by, std::nullopt);
  EXPECT_GT(unchanged->updated_at.value_or(0), 1'600'000'000'000);

  auto changed = edit(ada, R"({"name":"  Ada B. ","role":"   ","org":null,"consentNote":" by mail "})");
  ASSERT_TRUE(changed) << changed.error().debug();
  EXPECT_EQ(changed->name, "Ada B.");
  EXPECT_EQ(changed->role, std::nullopt);
  EXPECT_EQ(changed->org, "ACME");
  EXPECT_EQ(changed->consent_note, "by mail");
  EXPECT_EQ(stored(ada), *changed);
}

TEST_F(PeopleEditsTest, BlankNameIsRefusedAndChangesNothingKeepVoiceIncluded) {
  const auto ada = someone("Ada");
  add(sample_of(as_person(ada)));
  const auto before = dump();

  auto refused = edit(ada, R"({"name":" \t ","keepVoice":false})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), Error::invalid(std::string(kNeedsName)));
  EXPECT_EQ(dump(), before);

  auto missing = edit("01J00000000000000000000000", "{}");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), Error::not_found("person 01J00000000000000000000000"));
}

TEST_F(PeopleEditsTest, TurningKeepVoiceOffDeletesTheVoiceSamples) {
  const auto ada = someone("Ada");
  add(sample_of(as_person(ada)));
  auto changed = edit(ada, R"({"keepVoice":false})");
  ASSERT_TRUE(changed) << changed.error().debug();
  EXPECT_FALSE(changed->keep_voice);
  EXPECT_EQ(samples_of(ada), 0);
}

TEST_F(PeopleEditsTest, MergeRefusesOnePersonTwiceAndDroppingTheUser) {
  const auto me = someone("Me", {.is_owner = true});
  const auto bob = someone("Bob");
  const auto before = dump();

  auto same = merge_people(*db_, *vault_, bob, bob);
  ASSERT_FALSE(same);
  EXPECT_EQ(same.error(), Error::invalid(std::string(kPickTwoPeople)));
  auto yourself = merge_people(*db_, *vault_, bob, me);
  ASSERT_FALSE(yourself);
  EXPECT_EQ(yourself.error(), Error::invalid(std::string(kCannotMergeYourself)));
  auto missing = merge_people(*db_, *vault_, bob, "01J00000000000000000000000");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), Error::not_found("person 01J00000000000000000000000"));
  EXPECT_EQ(dump(), before);

  ASSERT_TRUE(merge_people(*db_, *vault_, me, bob));
  EXPECT_EQ(stored(bob), std::nullopt);
  EXPECT_TRUE(stored(me)->is_owner);
}

TEST_F(PeopleEditsTest, MergingInSomebodyWhoKeepsNoVoiceTurnsVoiceOffForTheKeptPerson) {
  const auto ada = someone("Ada");
  const auto shy = someone("Shy", {.keep_voice = false});
  add(sample_of(as_person(ada)));

  ASSERT_TRUE(merge_people(*db_, *vault_, ada, shy));
  EXPECT_FALSE(stored(ada)->keep_voice);
  EXPECT_EQ(samples_of(ada), 0);
}

TEST_F(PeopleEditsTest, AfterAMergeEverythingOfTheDroppedPersonBelongsToTheKeptOne) {
  const auto me = someone("Me", {.is_owner = true});
  const auto ada = someone("Ada", {.role = "Lead", .consent_note = "asked"});
  const auto bob = someone("Bob", {.role = "Dev", .org = "ACME"});
  const auto bobs_voice = identity("Unknown-0001", bob);
  add(sample_of(as_person(bob)));
  add(sample_of(voiceprints::OwnerRef::identity(bobs_voice, "Unknown-0001")));
  const auto m = meeting();
  spoke(m, "sys:0", bob, 100, "confirmed");
  spoke(m, "sys:1", bob, 100, "suggested");
  const auto question = tx([&](Conn& conn) {
    return repo::QuestionRepo::create_in(conn, repo::NewQuestion{m, "sys:1", bob, 1.0, 1});
  });
  ASSERT_TRUE(question);
  identity_change(bob);
  const auto bobs_fact = fact(bob);
  const auto owed = task(bob);
  const auto for_bob = task(me, bob);

  ASSERT_TRUE(merge_people(*db_, *vault_, ada, bob));

  EXPECT_EQ(stored(bob), std::nullopt);
  const auto kept = stored(ada);
  EXPECT_EQ(kept->name, "Ada");
  EXPECT_EQ(kept->role, "Lead");
  EXPECT_EQ(kept->org, "ACME");
  EXPECT_EQ(kept->consent_note, "asked");
  EXPECT_EQ(speaker_row(m, "sys:0").person_id, ada);
  EXPECT_EQ(speaker_row(m, "sys:0").state, repo::SpeakerState::Confirmed);
  EXPECT_EQ(speaker_row(m, "sys:1").state, repo::SpeakerState::Suggested);
  EXPECT_EQ(count("SELECT COUNT(*) FROM questions WHERE guess_person_id = ?1", {ada}), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM identity_changes WHERE to_person_id = ?1", {ada}), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM identities WHERE person_id = ?1", {ada}), 1);
  EXPECT_EQ(samples_of(ada), 2);
  EXPECT_EQ((*repo::FactRepo(*db_).get(bobs_fact))->person_id, ada);
  EXPECT_EQ(stored_task(owed)->owner_person_id, ada);
  EXPECT_EQ(stored_task(owed)->kind, repo::TaskKind::Waiting);
  EXPECT_EQ(stored_task(for_bob)->for_person_id, ada);
}

TEST_F(PeopleEditsTest, DeletingAPersonLeavesTheirSpeakersAsNewUnnamedVoices) {
  const auto ada = someone("Ada");
  const auto bob = someone("Bob");
  identity("Unknown-0007");
  const auto adas_voice = identity("Unknown-0001", ada);
  add(sample_of(as_person(ada)));
  add(sample_of(voiceprints::OwnerRef::identity(adas_voice, "Unknown-0001")));
  const auto m1 = meeting();
  const auto m2 = meeting();
  spoke(m1, "mic:0", ada, 100, "confirmed", adas_voice);
  spoke(m2, "sys:0", ada, 100, "auto");
  spoke(m2, "sys:1", bob, 100, "confirmed", adas_voice);  // Bob's, carrying Ada's voice
  voice(m1, "mic:0");
  voice(m2, "sys:1");
  ASSERT_TRUE(
      tx([&](Conn& conn) { return repo::QuestionRepo::create_in(conn, repo::NewQuestion{m2, "sys:1", ada, 1.0, 1}); }));
  identity_change(ada);
  fact(ada);

  ASSERT_TRUE(delete_person(*db_, *vault_, ada));

  EXPECT_EQ(stored(ada), std::nullopt);
  std::vector<std::string> labels;
  for (const auto& [meeting_id, key] : {std::pair{m1, "mic:0"}, std::pair{m2, "sys:0"}}) {
    const auto row = speaker_row(meeting_id, key);
    EXPECT_EQ(row.person_id, std::nullopt) << key;
    EXPECT_EQ(row.state, repo::SpeakerState::Unknown) << key;
    labels.push_back(db_->with_conn([&](Conn& conn) {
                          return conn.query_opt_text("SELECT label FROM identities WHERE id = ?1", {row.identity_id});
                        })
                         .value_or(std::nullopt)
                         .value_or(""));
  }
  std::ranges::sort(labels);
  EXPECT_EQ(labels, (std::vector<std::string>{"Unknown-0008", "Unknown-0009"}));

  const auto carrier = speaker_row(m2, "sys:1");
  EXPECT_EQ(carrier.person_id, bob);
  EXPECT_EQ(carrier.state, repo::SpeakerState::Confirmed);
  EXPECT_EQ(carrier.identity_id, std::nullopt);
  EXPECT_EQ(count("SELECT COUNT(*) FROM identities WHERE id = ?1 AND person_id IS NULL", {adas_voice}), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM voice_samples"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cluster_embeddings"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM questions WHERE guess_person_id IS NOT NULL"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM identity_changes"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM person_facts"), 0);

  auto again = delete_person(*db_, *vault_, ada);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), Error::not_found("person " + ada));
}

TEST_F(PeopleEditsTest, ATaskThePersonStillOwesNeverBecomesTheUsersOwn) {
  const auto me = someone("Me", {.is_owner = true});
  const auto ada = someone("Ada");
  const auto owed = task(ada);
  const auto done = task(ada);
  const auto for_ada = task(me, ada);
  const auto mine = task(me);
  ASSERT_TRUE(repo::TaskRepo(*db_).set_state(done, repo::FollowUpState::Done, 5));
  const auto before = dump();

  auto refused = delete_person(*db_, *vault_, ada);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), Error::invalid(std::string(kStillOwesTasks)));
  EXPECT_EQ(dump(), before);

  ASSERT_TRUE(repo::TaskRepo(*db_).set_state(owed, repo::FollowUpState::Dropped, 6));
  ASSERT_TRUE(delete_person(*db_, *vault_, ada));
  EXPECT_EQ(stored_task(owed), std::nullopt);
  EXPECT_EQ(stored_task(done), std::nullopt);
  EXPECT_EQ(stored_task(for_ada)->for_person_id, std::nullopt);
  EXPECT_EQ(stored_task(for_ada)->kind, repo::TaskKind::Mine);
  EXPECT_TRUE(stored_task(mine));
}

}  // namespace people_edits_test
}  // namespace qarn_core::naming
