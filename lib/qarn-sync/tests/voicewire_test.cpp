#include <gtest/gtest.h>

#include "qarn_core/keys/seal.hpp"
#include "qarn_core/voiceprints/cluster_aad.hpp"
#include "qarn_sync/base64.hpp"
#include "qarn_sync/crypto.hpp"
#include "qarn_sync/voicewire.hpp"

namespace qarn_sync {
namespace {

using nlohmann::json;

constexpr std::string_view kWireSampleA = "01J5ZQ8Y3W2M4N6P7R8S9T0V1A";
constexpr std::string_view kWireSampleB = "01J5ZQ8Y3W2M4N6P7R8S9T0V1B";
constexpr std::string_view kWireMeeting = "01J5ZQ8Y3W2M4N6P7R8S9T0V1C";

qarn_core::Key wire_key(std::uint8_t fill) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(fill);
  return qarn_core::Key(bytes);
}

// The row as the voice vault leaves it: sealed under the device's own key.
json vault_row(json row, const qarn_core::Key& key, std::span<const std::uint8_t> aad, std::string_view embedding) {
  auto sealed = qarn_core::seal::seal(key, aad, crypto::bytes_of(embedding));
  row["nonce"] = to_base64(sealed->nonce);
  row["ciphertext"] = to_base64(sealed->ciphertext);
  return row;
}

// What the row opens to under `key`, or none.
std::optional<std::string> opened(const json& row, const qarn_core::Key& key, std::span<const std::uint8_t> aad) {
  auto nonce = from_base64(row["nonce"].get<std::string>());
  auto ciphertext = from_base64(row["ciphertext"].get<std::string>());
  auto plain = qarn_core::seal::open(key, aad, *nonce, *ciphertext);
  if (!plain) return std::nullopt;
  return std::string(plain->text());
}

Op voice_op(EntityKind kind, json tables, std::string_view id) {
  return Op{"01J5ZQ8Y3W2M4N6P7R8S9T0V1X", Hlc{1, 0, "dev"}, kind, std::string(id),
            Body::value(json{{"tables", std::move(tables)}})};
}

class VoiceWire : public ::testing::Test {
 protected:
  json sample_row(std::string_view id, std::string_view embedding) {
    return vault_row(json{{"id", id}, {"cluster_key", "mic:0"}, {"weight", 0.5}}, here_, crypto::bytes_of(id),
                     embedding);
  }
  json cluster_row(std::string_view speaker, std::string_view embedding) {
    return vault_row(json{{"meeting_id", kWireMeeting}, {"speaker_key", speaker}, {"speech_ms", 4000}}, here_,
                     qarn_core::voiceprints::cluster_aad(kWireMeeting, speaker), embedding);
  }

  const qarn_core::Key here_ = wire_key(1);
  const qarn_core::Key there_ = wire_key(2);
  const qarn_core::Key sync_ = wire_key(3);
};

TEST_F(VoiceWire, RowsCrossUnderTheSyncKeyAndArriveUnderTheReceiversKey) {
  const auto samples =
      voice_op(EntityKind::VoiceSample, {{"voice_samples", {sample_row(kWireSampleA, "emb-a")}}}, kWireSampleA);
  const auto before = samples;
  auto wire = voicewire::to_wire(samples, here_, sync_);
  ASSERT_TRUE(wire) << wire.error().message();
  EXPECT_EQ(samples, before) << "the given op is left as it was";
  const auto& wire_row = (*wire->body.data())["tables"]["voice_samples"][0];
  EXPECT_FALSE(wire_row.contains("nonce"));
  EXPECT_FALSE(wire_row.contains("ciphertext"));
  EXPECT_EQ(from_base64(wire_row["sealed"].get<std::string>())->size(), crypto::kOverhead + 5);
  EXPECT_EQ(wire_row["weight"], 0.5);

  auto local = voicewire::to_local(*wire, sync_, there_);
  ASSERT_TRUE(local) << local.error().message();
  const auto& row = (*local->body.data())["tables"]["voice_samples"][0];
  EXPECT_NE(row["nonce"], (*samples.body.data())["tables"]["voice_samples"][0]["nonce"]);
  EXPECT_EQ(opened(row, there_, crypto::bytes_of(kWireSampleA)), "emb-a");
  EXPECT_EQ(row["cluster_key"], "mic:0");

  const auto spans = json{{"meeting_id", kWireMeeting}, {"speaker_key", "mic:0"}, {"spans", "[[0,10]]"}};
  const auto voice = voice_op(
      EntityKind::MeetingVoice,
      {{"cluster_embeddings", {cluster_row("mic:0", "c0"), cluster_row("sys:1", "c1")}}, {"speaker_spans", {spans}}},
      kWireMeeting);
  auto back = voicewire::to_local(*voicewire::to_wire(voice, here_, sync_), sync_, here_);
  ASSERT_TRUE(back) << back.error().message();
  const auto& clusters = (*back->body.data())["tables"]["cluster_embeddings"];
  EXPECT_EQ(opened(clusters[0], here_, qarn_core::voiceprints::cluster_aad(kWireMeeting, "mic:0")), "c0");
  EXPECT_EQ(opened(clusters[1], here_, qarn_core::voiceprints::cluster_aad(kWireMeeting, "sys:1")), "c1");
  EXPECT_EQ((*back->body.data())["tables"]["speaker_spans"][0], spans);
}

TEST_F(VoiceWire, OpsWithoutVoiceRowsPassUnchanged) {
  const auto spans = json{{"meeting_id", kWireMeeting}, {"speaker_key", "mic:0"}, {"spans", "[]"}};
  const Op cases[] = {
      voice_op(EntityKind::Meeting, {{"meetings", {{{"id", kWireMeeting}, {"nonce", 1}}}}}, kWireMeeting),
      Op{"01J5ZQ8Y3W2M4N6P7R8S9T0V1X", Hlc{1, 0, "dev"}, EntityKind::VoiceSample, std::string(kWireSampleA),
         Body::tombstone()},
      voice_op(EntityKind::MeetingVoice, {{"cluster_embeddings", json::array()}, {"speaker_spans", {spans}}},
               kWireMeeting),
      voice_op(EntityKind::MeetingVoice, {{"speaker_spans", {spans}}}, kWireMeeting),
  };
  for (const auto& op : cases) {
    EXPECT_EQ(voicewire::to_wire(op, here_, sync_), op) << write_op(op);
    EXPECT_EQ(voicewire::to_local(op, sync_, here_), op) << write_op(op);
  }
}

TEST_F(VoiceWire, RefusesRowsItCannotConvert) {
  auto sample_with = [&](json row) {
    return voice_op(EntityKind::VoiceSample, {{"voice_samples", {std::move(row)}}}, kWireSampleA);
  };
  auto good = sample_row(kWireSampleA, "emb");
  auto short_nonce = good;
  short_nonce["nonce"] = to_base64(std::vector<std::uint8_t>(23));
  auto number_nonce = good;
  number_nonce["nonce"] = 7;
  auto no_speaker = cluster_row("mic:0", "c");
  no_speaker.erase("speaker_key");
  const auto no_tables = Op{"01J5ZQ8Y3W2M4N6P7R8S9T0V1X", Hlc{1, 0, "dev"}, EntityKind::VoiceSample,
                            std::string(kWireSampleA), Body::value(json{{"rows", json::array()}})};
  struct Case {
    Op op;
    std::string error;
  };
  const std::string sealed_error = "a sealed op could not be opened (wrong key or damaged)";
  const Case cases[] = {
      {sample_with(short_nonce), sealed_error},
      {sample_with(number_nonce), "a voice row lacks its sealed data"},
      {sample_with("row"), "a voice row is not an object"},
      {voice_op(EntityKind::MeetingVoice, {{"cluster_embeddings", {no_speaker}}}, kWireMeeting),
       "a voice row of cluster_embeddings lacks its speaker_key"},
      {no_tables, "a voice op has no tables"},
  };
  for (const auto& c : cases) {
    auto wire = voicewire::to_wire(c.op, here_, sync_);
    ASSERT_FALSE(wire) << c.error;
    EXPECT_EQ(wire.error().message(), c.error);
  }
  EXPECT_TRUE(voicewire::to_wire(sample_with(good), there_, sync_).error().is(SyncError::Kind::Sealed));
}

TEST_F(VoiceWire, AReceivedRowMustBeInWireFormAndInItsOwnPlace) {
  const auto two =
      voice_op(EntityKind::VoiceSample,
               {{"voice_samples", {sample_row(kWireSampleA, "a"), sample_row(kWireSampleB, "b")}}}, kWireSampleA);
  auto wire = *voicewire::to_wire(two, here_, sync_);

  auto own_seal = wire;
  (*own_seal.body.data())["tables"]["voice_samples"][0]["ciphertext"] = "AAAA";
  EXPECT_EQ(voicewire::to_local(own_seal, sync_, there_).error().message(), "a voice op carries a device's own seal");

  auto moved = wire;
  auto& rows = (*moved.body.data())["tables"]["voice_samples"];
  std::swap(rows[0]["sealed"], rows[1]["sealed"]);
  EXPECT_TRUE(voicewire::to_local(moved, sync_, there_).error().is(SyncError::Kind::Sealed));

  EXPECT_TRUE(voicewire::to_local(wire, wire_key(9), there_).error().is(SyncError::Kind::Sealed));
  EXPECT_TRUE(voicewire::to_local(wire, sync_, there_));
}

}  // namespace
}  // namespace qarn_sync
