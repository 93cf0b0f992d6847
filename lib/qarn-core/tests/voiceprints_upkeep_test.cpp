#include <gtest/gtest.h>

#include <functional>

#include "qarn_core/voiceprints/upkeep.hpp"
#include "voiceprints_support.hpp"

namespace qarn_core::voiceprints {
namespace {

class VoiceUpkeepTest : public VoiceprintsFixture {
 protected:
  // `n` samples of the owner, created at `first`, `first` + 1, ...
  std::vector<std::string> samples(const OwnerRef& owner, int n, std::int64_t first, SampleSource source,
                                   Channel channel = Channel::Mic) {
    std::vector<std::string> ids;
    for (int i = 0; i < n; ++i) ids.push_back(add(sample_of(owner, {1, 2}, first + i, source, channel)));
    return ids;
  }
  void cache(const std::string& meeting, const std::string& key) {
    exec("INSERT INTO cluster_embeddings (meeting_id, speaker_key, nonce, ciphertext) VALUES (?1, ?2, x'00', x'00')",
         {meeting, key});
  }
  std::int64_t owned_by(const std::string& kind, const std::string& id) {
    return count("SELECT COUNT(*) FROM voice_samples WHERE owner_kind = ?1 AND owner_id = ?2", {kind, id});
  }
  std::int64_t surviving(const std::vector<std::string>& ids) {
    std::int64_t n = 0;
    for (const auto& id : ids) n += count("SELECT COUNT(*) FROM voice_samples WHERE id = ?1", {id});
    return n;
  }
};

TEST_F(VoiceUpkeepTest, CapRemovesTheOldestOfACrowdedChannelAndKeepsEachChannelsLast) {
  const std::string p = person();
  const auto system = samples(as_person(p), 1, 0, SampleSource::Confirmed, Channel::System);
  const auto mic = samples(as_person(p), 24, 10, SampleSource::Confirmed);
  auto deleted = tx([&](Conn& conn) { return enforce_sample_cap_in(conn, p); });
  ASSERT_TRUE(deleted) << deleted.error().debug();
  EXPECT_EQ(*deleted, 5);
  EXPECT_EQ(surviving({mic.begin(), mic.begin() + 5}), 0);
  EXPECT_EQ(surviving({mic.begin() + 5, mic.end()}), 19);
  EXPECT_EQ(surviving(system), 1);

  // Every channel down to one sample: the person stays over the cap.
  exec("DELETE FROM voice_samples");
  const Channel channels[] = {Channel::Mic, Channel::System, Channel::Mixed};
  for (int i = 0; i < 3; ++i) samples(as_person(p), 1, i, SampleSource::Auto, channels[i]);
  exec("UPDATE voice_samples SET channel = NULL WHERE channel = 'mixed'");
  samples(as_person(p), 18, 100, SampleSource::Confirmed, Channel::System);
  samples(as_person(p), 1, 200, SampleSource::Confirmed, Channel::Mic);
  ASSERT_EQ(tx([&](Conn& conn) { return enforce_sample_cap_in(conn, p); }).value(), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM voice_samples WHERE channel IS NULL"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM voice_samples WHERE channel = 'mic'"), 1);
}

TEST_F(VoiceUpkeepTest, MergingFifteenIntoFifteenKeepsTwentyRemovingAutomaticOnesFirst) {
  const std::string from = person();
  const std::string into = person();
  const std::string unnamed = identity("Unknown-0001", from);
  const auto from_auto = samples(as_person(from), 6, 0, SampleSource::Auto);
  const auto from_identity = samples(OwnerRef::identity(unnamed, ""), 3, 20, SampleSource::Auto);
  const auto from_confirmed = samples(as_person(from), 6, 40, SampleSource::Confirmed);
  const auto into_auto = samples(as_person(into), 5, 10, SampleSource::Auto);
  const auto into_confirmed = samples(as_person(into), 10, 50, SampleSource::Confirmed);

  auto moved = tx([&](Conn& conn) { return merge_person_in(conn, from, into); });
  ASSERT_TRUE(moved) << moved.error().debug();
  EXPECT_EQ(*moved, 15);
  EXPECT_EQ(owned_by("person", into), 20);
  // The 14 automatic samples by age: from's six (0..5), into's five (10..14),
  // the identity's three (20..22); the ten oldest go, no confirmed one.
  EXPECT_EQ(surviving(from_auto), 0);
  EXPECT_EQ(surviving(into_auto), 1);
  EXPECT_EQ(surviving({into_auto.back()}), 1);
  EXPECT_EQ(surviving(from_identity), 3);
  EXPECT_EQ(surviving(from_confirmed) + surviving(into_confirmed), 16);
  EXPECT_EQ(count("SELECT COUNT(*) FROM identities WHERE person_id = ?1", {into}), 1);
}

TEST_F(VoiceUpkeepTest, MergingIntoSomeoneWhoKeepsNoVoiceDeletesInsteadOfMoving) {
  const std::string from = person();
  const std::string into = person(false);
  const std::string unnamed = identity("Unknown-0001", from);
  samples(as_person(from), 2, 0, SampleSource::Confirmed);
  samples(OwnerRef::identity(unnamed, ""), 1, 0, SampleSource::Auto);
  speaker("m1", "mic:0", from, std::nullopt);
  speaker("m1", "mic:1", std::nullopt, unnamed);
  cache("m1", "mic:0");
  cache("m1", "mic:1");
  cache("m1", "mic:2");

  auto deleted = tx([&](Conn& conn) { return merge_person_in(conn, from, into); });
  ASSERT_TRUE(deleted) << deleted.error().debug();
  EXPECT_EQ(*deleted, 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM voice_samples"), 0);
  EXPECT_EQ(shell("SELECT speaker_key FROM cluster_embeddings;"), "mic:2\n");
  EXPECT_EQ(count("SELECT COUNT(*) FROM identities WHERE person_id = ?1", {into}), 1);
}

TEST_F(VoiceUpkeepTest, TurningKeepVoiceOffDeletesThePersonsVoiceDataAndOnRestoresNothing) {
  const std::string p = person();
  const std::string bystander = person();
  const std::string unnamed = identity("Unknown-0001", p);
  samples(as_person(p), 3, 0, SampleSource::Confirmed);
  samples(OwnerRef::identity(unnamed, ""), 2, 0, SampleSource::Auto);
  const auto kept = samples(as_person(bystander), 1, 0, SampleSource::Auto);
  speaker("m1", "mic:0", p, std::nullopt);
  speaker("m2", "sys:0", std::nullopt, unnamed);
  speaker("m2", "sys:1", bystander, std::nullopt);
  cache("m1", "mic:0");
  cache("m2", "sys:0");
  cache("m2", "sys:1");

  auto off = tx([&](Conn& conn) { return set_keep_voice_in(conn, p, false, 77); });
  ASSERT_TRUE(off) << off.error().debug();
  EXPECT_EQ(*off, 5);
  EXPECT_EQ(surviving(kept), 1);
  EXPECT_EQ(shell("SELECT meeting_id || '/' || speaker_key FROM cluster_embeddings;"), "m2/sys:1\n");
  EXPECT_EQ(count("SELECT COUNT(*) FROM people WHERE id = ?1 AND keep_voice = 0 AND updated_at = 77", {p}), 1);

  auto on = tx([&](Conn& conn) { return set_keep_voice_in(conn, p, true, 78); });
  ASSERT_TRUE(on);
  EXPECT_EQ(*on, 0);
  EXPECT_EQ(count("SELECT keep_voice FROM people WHERE id = ?1", {p}), 1);
}

TEST_F(VoiceUpkeepTest, NamingAVoiceFollowsTheNamedPersonsConsent) {
  const std::string keeps = person();
  const std::string refuses = person(false);
  const std::string to_keep = identity("Unknown-0001");
  const std::string to_refuse = identity("Unknown-0002");
  samples(OwnerRef::identity(to_keep, ""), 2, 0, SampleSource::Auto);
  samples(OwnerRef::identity(to_refuse, ""), 2, 0, SampleSource::Auto);
  speaker("m1", "mic:0", std::nullopt, to_refuse);
  cache("m1", "mic:0");

  ASSERT_EQ(tx([&](Conn& conn) { return link_identity_in(conn, to_keep, keeps); }).value(), 0);
  EXPECT_EQ(owned_by("identity", to_keep), 2);

  // The link stays; the voice data goes.
  ASSERT_EQ(tx([&](Conn& conn) { return link_identity_in(conn, to_refuse, refuses); }).value(), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM identities WHERE id = ?1 AND person_id = ?2", {to_refuse, refuses}), 1);
  EXPECT_EQ(owned_by("identity", to_refuse), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cluster_embeddings"), 0);

  ASSERT_EQ(tx([&](Conn& conn) { return reown_identity_samples_in(conn, to_keep, keeps); }).value(), 2);
  EXPECT_EQ(owned_by("person", keeps), 2);

  ASSERT_EQ(tx([&](Conn& conn) { return unlink_identities_in(conn, keeps); }).value(), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM identities WHERE person_id IS NULL"), 1);
}

TEST_F(VoiceUpkeepTest, UnknownPeopleAndIdentitiesChangeNothing) {
  const std::string p = person();
  const std::string unnamed = identity("Unknown-0001");
  samples(as_person(p), 1, 0, SampleSource::Auto);
  struct Case {
    const char* what;
    std::function<Result<std::int64_t>(Conn&)> run;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"merge into nobody", [&](Conn& c) { return merge_person_in(c, p, "nobody"); }, "person nobody"},
      {"merge from nobody", [&](Conn& c) { return merge_person_in(c, "nobody", p); }, "person nobody"},
      {"reown to nobody", [&](Conn& c) { return reown_identity_samples_in(c, unnamed, "nobody"); }, "person nobody"},
      {"reown a ghost", [&](Conn& c) { return reown_identity_samples_in(c, "ghost", p); }, "identity ghost"},
      {"link to nobody", [&](Conn& c) { return link_identity_in(c, unnamed, "nobody"); }, "person nobody"},
      {"link a ghost", [&](Conn& c) { return link_identity_in(c, "ghost", p); }, "identity ghost"},
      {"keep voice of nobody", [&](Conn& c) { return set_keep_voice_in(c, "nobody", false, 1); }, "person nobody"},
  };
  for (const auto& c : cases) {
    auto result = db_->with_conn(c.run);
    ASSERT_FALSE(result) << c.what;
    EXPECT_TRUE(result.error().is(Error::Kind::NotFound)) << c.what;
    EXPECT_EQ(result.error().text(), c.text) << c.what;
  }
  EXPECT_EQ(owned_by("person", p), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM identities WHERE person_id IS NULL"), 1);
}

TEST_F(VoiceUpkeepTest, RetiringTakesOnlyTheGivenSourceOfTheClusterOrMeeting) {
  const std::string p = person();
  add(sample_of(as_person(p), {1}, 1, SampleSource::Auto, Channel::Mic, "m1", "mic:0"));
  add(sample_of(as_person(p), {1}, 2, SampleSource::Confirmed, Channel::Mic, "m1", "mic:0"));
  add(sample_of(as_person(p), {1}, 3, SampleSource::Auto, Channel::Mic, "m1", "mic:1"));
  add(sample_of(as_person(p), {1}, 4, SampleSource::Auto, Channel::Mic, "m2", "mic:0"));

  EXPECT_EQ(tx([&](Conn& c) { return retire_samples_in(c, "m1", "mic:0"); }).value(), 1);
  EXPECT_EQ(tx([&](Conn& c) { return retire_samples_in(c, "m1", "mic:0"); }).value(), 0);
  EXPECT_EQ(tx([&](Conn& c) { return retire_in(c, "m1", "mic:0", SampleSource::Confirmed); }).value(), 1);
  EXPECT_EQ(tx([&](Conn& c) { return retire_meeting_in(c, "m1", SampleSource::Auto); }).value(), 1);
  EXPECT_EQ(shell("SELECT meeting_id FROM voice_samples;"), "m2\n");

  cache("m2", "mic:0");
  EXPECT_TRUE(tx([&](Conn& c) { return delete_cluster_embedding_in(c, "m2", "mic:0"); }).value());
  EXPECT_FALSE(tx([&](Conn& c) { return delete_cluster_embedding_in(c, "m2", "mic:0"); }).value());
}

}  // namespace
}  // namespace qarn_core::voiceprints
