#include <gtest/gtest.h>

#include <fmt/core.h>

#include "apply_library.hpp"
#include "qarn_sync/base64.hpp"

namespace qarn_sync::apply::testing {
namespace {

constexpr std::string_view kVoiceMeeting = "01J5ZQ8Y3W2M4N6P7R8S9T0F01";
constexpr std::string_view kVoicePerson = "01J5ZQ8Y3W2M4N6P7R8S9T0F02";
constexpr std::string_view kSilentPerson = "01J5ZQ8Y3W2M4N6P7R8S9T0F03";
constexpr std::string_view kGonePerson = "01J5ZQ8Y3W2M4N6P7R8S9T0F04";
constexpr std::string_view kFreeIdentity = "01J5ZQ8Y3W2M4N6P7R8S9T0F05";

std::string sealed_text(std::uint8_t byte) { return to_base64(std::vector<std::uint8_t>{byte}); }

Op voice_sample_op(std::string_view owner_kind, std::string_view owner, std::uint64_t wall = 5000) {
  const auto id = qarn_core::new_id();
  const json sample = {{"id", id},           {"owner_kind", owner_kind}, {"owner_id", owner},
                       {"cluster_key", "c"}, {"nonce", sealed_text(1)},  {"ciphertext", sealed_text(2)}};
  return value_op(EntityKind::VoiceSample, id, {{"voice_samples", json::array({sample})}}, wall);
}

Op meeting_voice_op(const std::vector<std::string>& speaker_keys, std::optional<std::vector<std::string>> holds,
                    std::uint64_t wall) {
  json embeddings = json::array();
  for (const auto& key : speaker_keys)
    embeddings.push_back({{"meeting_id", kVoiceMeeting},
                          {"speaker_key", key},
                          {"nonce", sealed_text(1)},
                          {"ciphertext", sealed_text(2)}});
  json tables = {{"cluster_embeddings", embeddings}};
  if (holds) {
    tables["meeting_voice_holds"] = json::array();
    for (const auto& kind : *holds)
      tables["meeting_voice_holds"].push_back({{"meeting_id", kVoiceMeeting}, {"track_kind", kind}, {"created_at", 1}});
  }
  return value_op(EntityKind::MeetingVoice, kVoiceMeeting, tables, wall);
}

class ApplyVoice : public ApplyLibrary {
 protected:
  void SetUp() override {
    shell(fmt::format(
        "INSERT INTO people (id, name, color_idx, keep_voice) VALUES ('{}', 'Ada', 1, 1), ('{}', 'Bo', 2, 0);\n"
        "INSERT INTO identities (id, label) VALUES ('{}', 'Unknown-0001');\n"
        "INSERT INTO entity_versions (entity, entity_id, hlc, deleted) VALUES ('person', '{}', '{}', 1);",
        kVoicePerson, kSilentPerson, kFreeIdentity, kGonePerson, peer_clock(1).encode()));
  }
  std::string embedded_speakers() { return shell("SELECT speaker_key FROM cluster_embeddings ORDER BY speaker_key;"); }
};

TEST_F(ApplyVoice, ASampleOfAPersonWhoKeepsNoVoiceIsAppliedWithoutARowAndNeverComesBack) {
  const auto op = voice_sample_op("person", kSilentPerson);
  EXPECT_EQ(apply(op), Applied::done());
  EXPECT_EQ(shell("SELECT count(*) FROM voice_samples; SELECT count(*) FROM entity_versions WHERE entity = "
                  "'voice_sample';"),
            "0\n1\n");
  shell(fmt::format("UPDATE people SET keep_voice = 1 WHERE id = '{}';", kSilentPerson));
  EXPECT_EQ(apply(op), Applied::skipped());
  EXPECT_EQ(shell("SELECT count(*) FROM voice_samples;"), "0\n");
}

TEST_F(ApplyVoice, ASampleIsWrittenKeptOutOrWaitsByItsOwner) {
  struct Case {
    std::string_view owner_kind;
    std::string_view owner;
    Applied outcome;
    bool written;
  };
  const std::vector<Case> cases = {
      {"person", kVoicePerson, Applied::done(), true},
      {"identity", kFreeIdentity, Applied::done(), true},
      {"person", kGonePerson, Applied::done(), false},
      {"other", kVoicePerson, Applied::done(), false},
      {"person", "01J5ZQ8Y3W2M4N6P7R8S9T0F99", Applied::parked("a voice sample waits for its person"), false},
      {"identity", "01J5ZQ8Y3W2M4N6P7R8S9T0F98", Applied::parked("a voice sample waits for its speaker"), false},
  };
  for (const auto& c : cases) {
    const auto op = voice_sample_op(c.owner_kind, c.owner);
    EXPECT_EQ(apply(op), c.outcome) << c.owner_kind << " " << c.owner;
    EXPECT_EQ(shell(fmt::format("SELECT count(*) FROM voice_samples WHERE id = '{}';", op.entity_id)),
              c.written ? "1\n" : "0\n")
        << c.owner_kind << " " << c.owner;
  }
}

TEST_F(ApplyVoice, VoiceDataWaitsForItsMeetingUnlessTheMeetingWasDeletedHere) {
  EXPECT_EQ(apply(meeting_voice_op({"mic:0"}, std::nullopt, 5000)),
            Applied::parked("voice data waits for its meeting"));
  shell(fmt::format("INSERT INTO entity_versions (entity, entity_id, hlc, deleted) VALUES ('meeting', '{}', '{}', 1);",
                    kVoiceMeeting, peer_clock(1).encode()));
  EXPECT_EQ(apply(meeting_voice_op({"mic:0"}, std::nullopt, 5000)), Applied::done());
  EXPECT_EQ(embedded_speakers(), "");
}

TEST_F(ApplyVoice, EmbeddingsWaitForTheFirstSpeakersThenOnlyThoseOfKnownSpeakersStay) {
  shell(fmt::format("INSERT INTO meetings (id, started_at, source, origin_device, status) VALUES "
                    "('{}', 1, 'mic', 'dev', 'ready');",
                    kVoiceMeeting));
  EXPECT_EQ(apply(meeting_voice_op({"mic:0", "mic:1"}, std::nullopt, 5000)),
            Applied::parked("voice data waits for its speakers"));

  const json speaker = {{"meeting_id", kVoiceMeeting}, {"speaker_key", "mic:1"}, {"state", "auto"}};
  EXPECT_EQ(apply(value_op(EntityKind::MeetingSpeakers, kVoiceMeeting, {{"meeting_speakers", json::array({speaker})}},
                           4000)),
            Applied::done());
  EXPECT_EQ(retry(), std::optional<std::size_t>(1));
  EXPECT_EQ(embedded_speakers(), "mic:1\n");
}

TEST_F(ApplyVoice, HeldTracksAndHeldSpeakersKeepNoEmbeddingUnlessConfirmedAsAPersonWhoKeepsVoice) {
  const auto m = std::string(kVoiceMeeting);
  shell(fmt::format(
      "INSERT INTO meetings (id, started_at, source, origin_device, status) VALUES ('{0}', 1, 'mic', 'dev', 'ready');\n"
      "INSERT INTO meeting_speakers (meeting_id, speaker_key, person_id, state, voice_hold) VALUES "
      "('{0}', 'mic:1', NULL, 'auto', 0), ('{0}', 'mic:2', '{1}', 'confirmed', 0), ('{0}', 'sys:0', NULL, 'auto', 0),"
      "('{0}', 'mix:3', NULL, 'auto', 1), ('{0}', 'x:4', NULL, 'auto', 0), ('{0}', 'mic:5', '{2}', 'confirmed', 0);\n"
      "INSERT INTO entity_versions (entity, entity_id, hlc) VALUES ('meeting_speakers', '{0}', '{3}');",
      m, kVoicePerson, kSilentPerson, peer_clock(1).encode()));
  const std::vector<std::string> all = {"mic:1", "mic:2", "sys:0", "mix:3", "x:4", "mic:5"};

  // Held by the incoming op: the mic track.
  EXPECT_EQ(apply(meeting_voice_op(all, std::vector<std::string>{"mic"}, 5000)), Applied::done());
  EXPECT_EQ(embedded_speakers(), "mic:2\nsys:0\nx:4\n");
  EXPECT_TRUE(log_.contains("sync: left out a cached voice embedding this device keeps no voice for"));

  // Held here: the system track, and the mic hold stored with the first op.
  shell(fmt::format("INSERT INTO meeting_voice_holds (meeting_id, track_kind) VALUES ('{}', 'system');", m));
  EXPECT_EQ(apply(meeting_voice_op(all, std::nullopt, 6000)), Applied::done());
  EXPECT_EQ(embedded_speakers(), "mic:2\nx:4\n");
  EXPECT_EQ(shell("SELECT track_kind FROM meeting_voice_holds ORDER BY track_kind;"), "mic\nsystem\n");
}

}  // namespace
}  // namespace qarn_sync::apply::testing
