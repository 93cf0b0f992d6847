#include <gtest/gtest.h>

#include "qarn_sync/ops.hpp"

namespace qarn_sync {
namespace {

using nlohmann::json;

constexpr std::string_view kJsonOpId = "01J5ZQ8Y3W2M4N6P7R8S9T0V1X";
constexpr std::string_view kJsonMeeting = "01J5ZQ8Y3W2M4N6P7R8S9T0V1A";
constexpr std::string_view kJsonIdentity = "01J5ZQ8Y3W2M4N6P7R8S9T0V1B";

Op speakers_op() {
  json row;
  row["speaker_key"] = "mic:0";
  row["voice_hold"] = false;
  row["meeting_id"] = kJsonMeeting;
  row["speech_ms"] = 1200;
  row["score"] = 0.5;
  row["margin"] = 2.0;
  json identity;
  identity["person_id"] = nullptr;
  identity["label"] = "Zoë \"Z\"\n\x01";
  identity["id"] = kJsonIdentity;
  json data;
  data["tables"]["meeting_speakers"] = json::array({row});
  data["identities"] = json::array({identity});
  return Op{std::string(kJsonOpId), Hlc{1, 2, "dev"}, EntityKind::MeetingSpeakers, std::string(kJsonMeeting),
            Body::value(std::move(data))};
}

// Every device must write these bytes for this op.
const std::string kSpeakersGolden =
    R"({"op_id":"01J5ZQ8Y3W2M4N6P7R8S9T0V1X","hlc":"0000000000000001-00000002-dev","entity":"meeting_speakers",)"
    R"("entity_id":"01J5ZQ8Y3W2M4N6P7R8S9T0V1A","body":{"kind":"value","data":{"identities":[{"id":)"
    R"("01J5ZQ8Y3W2M4N6P7R8S9T0V1B","label":"Zoë \"Z\"\n\u0001","person_id":null}],"tables":{"meeting_speakers":)"
    R"([{"margin":2.0,"meeting_id":"01J5ZQ8Y3W2M4N6P7R8S9T0V1A","score":0.5,"speaker_key":"mic:0",)"
    R"("speech_ms":1200,"voice_hold":false}]}}}})";

TEST(OpJson, WritesTheGoldenBytesAndReadsThemBack) {
  const auto op = speakers_op();
  EXPECT_EQ(write_op(op), kSpeakersGolden);
  auto read = read_op(kSpeakersGolden);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(*read, op);
  EXPECT_EQ(write_op(*read), kSpeakersGolden);

  Op gone{std::string(kJsonOpId), Hlc{3, 0, "dev"}, EntityKind::Meeting, std::string(kJsonMeeting), Body::tombstone()};
  EXPECT_EQ(write_op(gone),
            R"({"op_id":"01J5ZQ8Y3W2M4N6P7R8S9T0V1X","hlc":"0000000000000003-00000000-dev","entity":"meeting",)"
            R"("entity_id":"01J5ZQ8Y3W2M4N6P7R8S9T0V1A","body":{"kind":"tombstone"}})");
  EXPECT_EQ(read_op(write_op(gone)), gone);
}

TEST(OpJson, NumbersKeepTheirKindAndTheirShortestForm) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"1", "1"},
      {"-7", "-7"},
      {"1.0", "1.0"},
      {"2.50", "2.5"},
      {"0.30000000000000004", "0.30000000000000004"},
      {"1e300", "1e+300"},
      {"-0.0", "-0.0"},
      {"9223372036854775807", "9223372036854775807"},
      {"18446744073709551615", "18446744073709551615"},
      {"100000000000000000000", "1e+20"},
  };
  for (const auto& c : cases) {
    auto body = read_body(R"({"kind":"value","data":[)" + c.in + "]}");
    ASSERT_TRUE(body) << c.in << ": " << body.error().message();
    EXPECT_EQ(write_body(*body), R"({"kind":"value","data":[)" + c.out + "]}") << c.in;
  }
}

TEST(OpJson, RefusesAmbiguousOrUnknownOpsNamingWhy) {
  const std::string op_start = R"({"op_id":"01J5ZQ8Y3W2M4N6P7R8S9T0V1X","hlc":"0000000000000001-00000002-dev",)";
  struct Case {
    std::string text;
    std::string why;
  };
  const Case cases[] = {
      {op_start +
           R"("op_id":"01J5ZQ8Y3W2M4N6P7R8S9T0V1Y","entity":"meeting","entity_id":"x","body":{"kind":"tombstone"}})",
       R"(repeated key "op_id")"},
      {op_start + R"("entity":"Meeting","entity_id":"x","body":{"kind":"tombstone"}})", R"(unknown entity "Meeting")"},
      {op_start + R"("entity":"meeting","entity_id":"x","body":{"kind":"tombstone","data":{}}})",
       R"(a tombstone with "data")"},
      {op_start + R"("entity":"meeting","entity_id":"x","body":{"kind":"value"}})", R"(a value body without "data")"},
      {op_start + R"("entity":"meeting","entity_id":"x","body":{"kind":"gone"}})", R"(unknown kind "gone")"},
      {op_start + R"("entity":"meeting","body":{"kind":"tombstone"}})", R"(a missing key "entity_id")"},
      {op_start + R"("entity":"meeting","entity_id":"x","body":{"kind":"tombstone"}} x)", "not JSON"},
      {op_start + R"("entity":"meeting","entity_id":"x","body":{"kind":"value","data":{"a":1,"a":2}}})",
       R"(repeated key "a")"},
      {R"({"op_id":"x","hlc":"0000000000000001-00000002-","entity":"meeting","entity_id":"x","body":{"kind":"tombstone"}})",
       "not a sync clock value"},
      {R"({"op_id":"x","hlc":7,"entity":"meeting","entity_id":"x","body":{"kind":"tombstone"}})",
       "not a sync clock value"},
      {op_start + "\"entity\":\"meeting\",\"entity_id\":\"x\xff\",\"body\":{\"kind\":\"tombstone\"}}", "not UTF-8"},
  };
  for (const auto& c : cases) {
    auto read = read_op(c.text);
    ASSERT_FALSE(read) << c.text;
    ASSERT_NE(read.error().core_error(), nullptr);
    EXPECT_EQ(read.error().core_error()->kind(), qarn_core::Error::Kind::Json);
    EXPECT_NE(read.error().message().find(c.why), std::string::npos) << read.error().message();
  }
}

TEST(OpJson, ReadsBodiesInEitherOrderSkippingUnknownKeys) {
  EXPECT_EQ(read_body(R"({"data":null,"kind":"tombstone"})"), Body::tombstone());
  EXPECT_EQ(read_body(R"({"later":[1,{"x":2}],"data":{"tables":{}},"kind":"value"})"),
            Body::value(json{{"tables", json::object()}}));
  auto op = read_op(R"( {"body":{"kind":"tombstone"},"entity_id":"x","entity":"meeting","v":2,)"
                    R"("hlc":"0000000000000001-00000002-dev","op_id":"id"} )");
  ASSERT_TRUE(op) << op.error().message();
  EXPECT_EQ(op->op_id, "id");
  EXPECT_EQ(op->entity_id, "x");
}

TEST(OpJson, OutboxRowsCheckKindThenBodyThenClock) {
  const std::string clock = "0000000000000001-00000002-dev";
  const std::string tombstone = R"({"kind":"tombstone"})";
  struct Case {
    std::string hlc, entity, body, error;
  };
  const Case cases[] = {
      {"bad", "Meeting", "{", "an outbox op has an unknown kind"},
      {"bad", "meeting", "{", "an outbox op body is damaged"},
      {"bad", "meeting", tombstone, "not a sync clock value"},
  };
  for (const auto& c : cases) {
    auto op = op_from_outbox_row("id", c.hlc, c.entity, "m", c.body);
    ASSERT_FALSE(op) << c.error;
    EXPECT_EQ(op.error().kind(), SyncError::Kind::Protocol);
    EXPECT_EQ(op.error().message(), c.error);
  }
  auto op = op_from_outbox_row("id", clock, "meeting", "m", tombstone);
  ASSERT_TRUE(op);
  EXPECT_EQ(*op, (Op{"id", Hlc{1, 2, "dev"}, EntityKind::Meeting, "m", Body::tombstone()}));
}

}  // namespace
}  // namespace qarn_sync
