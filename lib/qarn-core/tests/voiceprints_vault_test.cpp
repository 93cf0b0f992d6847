#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qarn_core/keys/keystore.hpp"
#include "qarn_core/keys/seal.hpp"
#include "qarn_core/voiceprints/cluster_aad.hpp"
#include "voiceprints_support.hpp"

namespace qarn_core::voiceprints {
namespace {

using VoiceVaultTest = VoiceprintsFixture;

std::string did_not_decrypt(const std::string& row) {
  return row + " did not decrypt (tampered, moved or wrong key)";
}

std::vector<std::string> sample_ids(const std::vector<GallerySample>& samples) {
  std::vector<std::string> ids;
  for (const auto& s : samples) ids.push_back(s.id);
  return ids;
}

ClusterEmbedding cluster_of(const std::string& meeting, const std::string& key,
                            std::vector<float> embedding = {1.0f, 2.0f, -0.5f, 0.125f}) {
  return ClusterEmbedding{.meeting_id = meeting,
                          .speaker_key = key,
                          .channel = Channel::System,
                          .speech_ms = 20000,
                          .space = "titanet-large-v1",
                          .embedding = std::move(embedding),
                          .created_at = 50};
}

TEST_F(VoiceVaultTest, SealsEachSampleUnderAFreshNonceAndOpensItExactly) {
  const std::vector<float> embedding = {0.25f, -1.5f, 3.0f, std::numeric_limits<float>::denorm_min(), -0.0f};
  const std::string p = person();
  const std::string a = add(sample_of(as_person(p), embedding, 100));
  const std::string b = add(sample_of(as_person(p), embedding, 200));

  EXPECT_EQ(shell("select length(nonce), length(ciphertext) from voice_samples;"), "24|36\n24|36\n");
  EXPECT_EQ(count("SELECT COUNT(DISTINCT nonce) FROM voice_samples"), 2);
  EXPECT_EQ(count("SELECT COUNT(DISTINCT ciphertext) FROM voice_samples"), 2);

  auto gallery = db_->with_conn([&](Conn& conn) { return vault_->gallery_samples_in(conn, "titanet-large-v1"); });
  ASSERT_TRUE(gallery) << gallery.error().debug();
  ASSERT_EQ(sample_ids(*gallery), (std::vector<std::string>{a, b}));
  for (const auto& s : *gallery) {
    ASSERT_EQ(s.embedding.size(), embedding.size());
    for (std::size_t i = 0; i < embedding.size(); ++i)
      EXPECT_EQ(std::bit_cast<std::uint32_t>(s.embedding[i]), std::bit_cast<std::uint32_t>(embedding[i]));
    EXPECT_EQ(s.owner, as_person(p));
    EXPECT_EQ(s.meeting_id, "m1");
    EXPECT_EQ(s.cluster_key, "mic:0");
    EXPECT_EQ(s.weight, 1.0f);
    EXPECT_EQ(s.source, SampleSource::Confirmed);
    EXPECT_EQ(s.channel, Channel::Mic);
  }
  EXPECT_EQ((*gallery)[1].created_at, 200);
  EXPECT_EQ(count("SELECT last_heard_at FROM voice_samples WHERE id = ?1", {b}), 200);
}

TEST_F(VoiceVaultTest, ATamperedSampleFailsTheWholeGalleryRead) {
  struct Case {
    const char* what;
    std::string set;  // the SET clause applied to the newer sample
    std::string failing_id;
  };
  const std::string p = person();
  for (const auto& c : std::vector<Case>{
           {"id changed", "id = '01ZZZZZZZZZZZZZZZZZZZZZZZZ'", "01ZZZZZZZZZZZZZZZZZZZZZZZZ"},
           {"23-byte nonce", "nonce = substr(nonce, 1, 23)", ""},
           {"no nonce", "nonce = NULL", ""},
           {"ciphertext altered", "ciphertext = zeroblob(length(ciphertext))", ""},
       }) {
    exec("DELETE FROM voice_samples");
    add(sample_of(as_person(p), {1.0f}, 10));  // an intact older sample does not save the read
    const std::string id = add(sample_of(as_person(p), {1.0f, 2.0f}, 20));
    shell("UPDATE voice_samples SET " + c.set + " WHERE id = '" + id + "';");
    auto gallery = db_->with_conn([&](Conn& conn) { return vault_->gallery_samples_in(conn, "titanet-large-v1"); });
    ASSERT_FALSE(gallery) << c.what;
    EXPECT_TRUE(gallery.error().is(Error::Kind::Key)) << c.what;
    EXPECT_EQ(gallery.error().text(), did_not_decrypt("voice sample " + (c.failing_id.empty() ? id : c.failing_id)))
        << c.what;
  }
}

TEST_F(VoiceVaultTest, AnOpenedLengthThatIsNoWholeNumberOfFloatsDoesNotDecrypt) {
  const std::string id = add(sample_of(as_person(person())));
  // Sealed properly under the right key and id, but ten bytes long.
  auto key = KeyStore(dir_.path()).load_or_create(KeyKind::Voiceprints);
  ASSERT_TRUE(key);
  const std::vector<std::uint8_t> ten(10, 7);
  auto sealed = seal::seal(*key, std::span(reinterpret_cast<const std::uint8_t*>(id.data()), id.size()), ten);
  ASSERT_TRUE(sealed);
  exec("UPDATE voice_samples SET nonce = ?1, ciphertext = ?2", {sealed->nonce, sealed->ciphertext});
  auto gallery = db_->with_conn([&](Conn& conn) { return vault_->gallery_samples_in(conn, "titanet-large-v1"); });
  ASSERT_FALSE(gallery);
  EXPECT_EQ(gallery.error().text(), did_not_decrypt("voice sample " + id));
}

TEST_F(VoiceVaultTest, GalleryHoldsOnlyTheSpacesSamplesOfLiveOwnersWhoKeepVoice) {
  const std::string kept = person();
  const std::string deleted = person();
  const std::string refusing = person();
  const std::string unlinked = identity("Unknown-0001");
  const std::string of_refusing = identity("Unknown-0002", refusing);
  const std::string of_deleted = identity("Unknown-0003", deleted);

  const std::string a = add(sample_of(as_person(kept), {1}, 30));
  add(sample_of(as_person(deleted), {1}, 10));
  add(sample_of(as_person(refusing), {1}, 10));
  add(sample_of(OwnerRef::identity(of_refusing, ""), {1}, 10));
  const std::string u = add(sample_of(OwnerRef::identity(unlinked, ""), {1}, 20));
  // An identity whose person was deleted is unnamed again in effect.
  const std::string d = add(sample_of(OwnerRef::identity(of_deleted, ""), {1}, 40));
  auto other_space = sample_of(as_person(kept), {1}, 5);
  other_space.space = "ecapa-v2";
  const std::string o = add(other_space);
  exec("UPDATE people SET keep_voice = 0 WHERE id = ?1", {refusing});
  exec("DELETE FROM people WHERE id = ?1", {deleted});

  auto gallery = db_->with_conn([&](Conn& conn) { return vault_->gallery_samples_in(conn, "titanet-large-v1"); });
  ASSERT_TRUE(gallery) << gallery.error().debug();
  EXPECT_EQ(sample_ids(*gallery), (std::vector<std::string>{u, a, d}));
  EXPECT_EQ(gallery->front().owner.as_identity()->label, "Unknown-0001");
  auto other = db_->with_conn([&](Conn& conn) { return vault_->gallery_samples_in(conn, "ecapa-v2"); });
  ASSERT_TRUE(other);
  EXPECT_EQ(sample_ids(*other), std::vector<std::string>{o});
}

TEST_F(VoiceVaultTest, AddRefusesUnusableSamplesAndOwnersWithoutConsent) {
  const std::string p = person();
  const std::string refusing = person(false);
  const std::string linked_to_refusing = identity("Unknown-0001", refusing);
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    NewSample sample;
    Error::Kind kind;
    std::string text;
  };
  auto weighted = [&](float weight) {
    auto s = sample_of(as_person(p));
    s.weight = weight;
    return s;
  };
  const std::vector<Case> cases = {
      {"empty", sample_of(as_person(p), {}), Error::Kind::Invalid, "voice embedding is empty or not finite"},
      {"infinity", sample_of(as_person(p), {1, inf}), Error::Kind::Invalid, "voice embedding is empty or not finite"},
      {"nan value", sample_of(as_person(p), {nan}), Error::Kind::Invalid, "voice embedding is empty or not finite"},
      {"zero weight", weighted(0), Error::Kind::Invalid, "voice sample weight must be positive"},
      {"negative weight", weighted(-1), Error::Kind::Invalid, "voice sample weight must be positive"},
      {"nan weight", weighted(nan), Error::Kind::Invalid, "voice sample weight must be positive"},
      {"infinite weight", weighted(inf), Error::Kind::Invalid, "voice sample weight must be positive"},
      {"keeps no voice", sample_of(as_person(refusing)), Error::Kind::VoiceKeptOff, ""},
      {"linked to one who keeps none", sample_of(OwnerRef::identity(linked_to_refusing, "")),
       Error::Kind::VoiceKeptOff, ""},
      {"no such person", sample_of(as_person("nobody")), Error::Kind::NotFound, "person nobody"},
      {"no such identity", sample_of(OwnerRef::identity("ghost", "")), Error::Kind::NotFound, "identity ghost"},
  };
  for (const auto& c : cases) {
    auto added = tx([&](Conn& conn) { return vault_->add_tx(conn, c.sample); });
    ASSERT_FALSE(added) << c.what;
    EXPECT_TRUE(added.error().is(c.kind)) << c.what << ": " << added.error().debug();
    EXPECT_EQ(added.error().text(), c.text) << c.what;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM voice_samples"), 0);
}

TEST_F(VoiceVaultTest, ClusterRowsAreBoundToTheirMeetingSpeaker) {
  auto stored = tx([&](Conn& conn) { return vault_->put_cluster_embedding_in(conn, cluster_of("m1", "sys:0")); });
  ASSERT_TRUE(stored && *stored) << (stored ? "" : stored.error().debug());
  EXPECT_EQ(shell("select length(nonce), length(ciphertext) from cluster_embeddings;"), "24|32\n");

  auto read = db_->with_conn([&](Conn& conn) { return vault_->cluster_embedding_in(conn, "m1", "sys:0"); });
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->embedding, cluster_of("m1", "sys:0").embedding);
  EXPECT_EQ((*read)->channel, Channel::System);
  EXPECT_EQ((*read)->speech_ms, 20000u);
  EXPECT_EQ((*read)->space, "titanet-large-v1");
  EXPECT_EQ((*read)->created_at, 50);

  shell("INSERT INTO cluster_embeddings SELECT meeting_id, 'sys:1', channel, speech_ms, space, nonce, ciphertext, "
        "created_at FROM cluster_embeddings WHERE speaker_key = 'sys:0';");
  auto moved = db_->with_conn([&](Conn& conn) { return vault_->cluster_embedding_in(conn, "m1", "sys:1"); });
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().text(), did_not_decrypt("cluster embedding m1/sys:1"));

  auto listed = db_->with_conn([&](Conn& conn) { return vault_->cluster_embeddings_in(conn, "m1"); });
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().speaker_key, "sys:0");

  auto none = db_->with_conn([&](Conn& conn) { return vault_->cluster_embedding_in(conn, "m1", "sys:9"); });
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST_F(VoiceVaultTest, ClusterAssociatedDataIsTheLabelMeetingLineFeedAndKey) {
  const auto aad = cluster_aad("m1", "mic:2");
  EXPECT_EQ(std::string(aad.begin(), aad.end()), std::string(kClusterAadLabel) + "m1\nmic:2");
}

TEST_F(VoiceVaultTest, NoClusterRowIsKeptForRejectedSpeakersOrThoseWhoKeepNoVoice) {
  const std::string refusing = person(false);
  const std::string linked = identity("Unknown-0001", refusing);
  struct Case {
    const char* what;
    std::optional<std::string> person_id;
    std::optional<std::string> identity_id;
    std::string state;
  };
  for (const auto& c : std::vector<Case>{{"rejected", std::nullopt, std::nullopt, "rejected"},
                                         {"person keeps no voice", refusing, std::nullopt, "confirmed"},
                                         {"identity of such a person", std::nullopt, linked, "auto"}}) {
    exec("DELETE FROM meeting_speakers");
    ASSERT_TRUE(tx([&](Conn& conn) { return vault_->put_cluster_embedding_in(conn, cluster_of("m1", "mic:0")); }));
    ASSERT_EQ(count("SELECT COUNT(*) FROM cluster_embeddings"), 1) << c.what;
    speaker("m1", "mic:0", c.person_id, c.identity_id, c.state);
    auto stored = tx([&](Conn& conn) { return vault_->put_cluster_embedding_in(conn, cluster_of("m1", "mic:0")); });
    ASSERT_TRUE(stored) << c.what;
    EXPECT_FALSE(*stored) << c.what;
    EXPECT_EQ(count("SELECT COUNT(*) FROM cluster_embeddings"), 0) << c.what;
  }
  auto empty = tx([&](Conn& conn) { return vault_->put_cluster_embedding_in(conn, cluster_of("m1", "mic:1", {})); });
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), "voice embedding is empty or not finite");
}

TEST_F(VoiceVaultTest, StoringADecisionMintsReplacesAndEvictsOnlyWhatItMay) {
  const std::string p = person();
  const std::string other = person();
  const std::string same_cluster_auto = add(sample_of(as_person(p), {1}, 1, SampleSource::Auto));
  const std::string same_cluster_confirmed = add(sample_of(as_person(p), {1}, 2, SampleSource::Confirmed));
  const std::string other_cluster_auto =
      add(sample_of(as_person(p), {1}, 3, SampleSource::Auto, Channel::Mic, "m1", "mic:1"));
  const std::string own_old = add(sample_of(as_person(p), {1}, 4, SampleSource::Auto, Channel::Mic, "m0"));
  const std::string not_own = add(sample_of(as_person(other), {1}, 5, SampleSource::Auto, Channel::Mic, "m0"));

  NewSampleSpec spec{.owner = {as_person(p)},
                     .source = SampleSource::Auto,
                     .weight = 0.5f,
                     .channel = Channel::Mixed,
                     .embedding = {0.5f, 0.5f},
                     .meeting_id = "m1",
                     .cluster_key = "mic:0",
                     .created_at = 900,
                     .replaces = {same_cluster_auto, same_cluster_confirmed, other_cluster_auto},
                     .evicts = {own_old, not_own}};
  auto stored = tx([&](Conn& conn) { return vault_->store_spec_in(conn, spec, 45000, "titanet-large-v1"); });
  ASSERT_TRUE(stored) << stored.error().debug();
  EXPECT_EQ(stored->removed, (std::vector<std::string>{same_cluster_auto, own_old}));
  EXPECT_EQ(stored->owner, as_person(p));
  EXPECT_EQ(count("SELECT COUNT(*) FROM voice_samples WHERE id = ?1 AND speech_ms = 45000 AND channel = 'mixed' "
                  "AND source = 'auto' AND weight = 0.5 AND created_at = 900",
                  {stored->id}),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM voice_samples"), 4);

  // A new voice gets its identity on its first sample, and keeps it after.
  NewSampleSpec fresh = spec;
  fresh.owner = {qarn_identity::Assignee::New{"Unknown-0004"}};
  fresh.replaces.clear();
  fresh.evicts.clear();
  fresh.cluster_key = "sys:0";
  auto minted = tx([&](Conn& conn) { return vault_->store_spec_in(conn, fresh, 45000, "titanet-large-v1"); });
  ASSERT_TRUE(minted) << minted.error().debug();
  ASSERT_TRUE(minted->owner.as_identity());
  EXPECT_EQ(minted->owner.as_identity()->label, "Unknown-0004");
  speaker("m1", "sys:0", std::nullopt, minted->owner.id());
  fresh.owner = {qarn_identity::Assignee::New{"Unknown-0005"}};
  auto reused = tx([&](Conn& conn) { return vault_->store_spec_in(conn, fresh, 45000, "titanet-large-v1"); });
  ASSERT_TRUE(reused);
  EXPECT_EQ(reused->owner, minted->owner);
  EXPECT_EQ(count("SELECT COUNT(*) FROM voice_samples WHERE owner_kind = 'identity' AND owner_id = ?1",
                  {minted->owner.id()}),
            2);

  // A refusal rolls back the deletes made before it.
  exec("UPDATE people SET keep_voice = 0 WHERE id = ?1", {p});
  spec.replaces = {other_cluster_auto};
  auto refused = tx([&](Conn& conn) { return vault_->store_spec_in(conn, spec, 45000, "titanet-large-v1"); });
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is(Error::Kind::VoiceKeptOff));
  EXPECT_EQ(count("SELECT COUNT(*) FROM voice_samples WHERE id = ?1", {other_cluster_auto}), 1);
}

TEST_F(VoiceVaultTest, LastHeardOnlyMovesForward) {
  const std::string p = person();
  add(sample_of(as_person(p), {1}, 100));
  struct Step {
    std::int64_t at;
    std::int64_t changed;
  };
  for (const auto& step : std::vector<Step>{{50, 0}, {200, 1}, {200, 0}}) {
    auto touched = tx([&](Conn& conn) { return VoiceVault::touch_heard_in(conn, as_person(p), step.at); });
    ASSERT_TRUE(touched);
    EXPECT_EQ(*touched, step.changed) << step.at;
  }
  EXPECT_EQ(count("SELECT last_heard_at FROM voice_samples"), 200);
}

}  // namespace
}  // namespace qarn_core::voiceprints
