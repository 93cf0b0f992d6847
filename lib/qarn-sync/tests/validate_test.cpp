#include <gtest/gtest.h>

#include "qarn_sync/ops.hpp"

namespace qarn_sync {
namespace {

using nlohmann::json;

constexpr std::string_view kCheckOpId = "01J5ZQ8Y3W2M4N6P7R8S9T0V1X";
constexpr std::string_view kCheckEntity = "01J5ZQ8Y3W2M4N6P7R8S9T0V1A";
constexpr std::string_view kCheckIdentity = "01J5ZQ8Y3W2M4N6P7R8S9T0V1B";

Op op_with(EntityKind kind, json data, std::string entity_id = std::string(kCheckEntity)) {
  return Op{std::string(kCheckOpId), Hlc{1, 0, "dev"}, kind, std::move(entity_id), Body::value(std::move(data))};
}

json check_row(std::string_view key, std::string_view id, json extra = json::object()) {
  extra[std::string(key)] = id;
  return extra;
}

TEST(OpValidate, AcceptsWellShapedOps) {
  const Op cases[] = {
      op_with(EntityKind::Meeting, json{{"tables", json::object()}}),
      op_with(EntityKind::Person, json{{"tables", {{"people", json::array()}}}}),
      op_with(EntityKind::Person,
              json{{"tables",
                    {{"people",
                      {check_row("id", kCheckEntity, {{"name", "Ada"}, {"role", nullptr}, {"is_owner", true}})}}}}}),
      op_with(EntityKind::Transcript,
              json{{"tables",
                    {{"turns", {check_row("meeting_id", kCheckEntity), check_row("meeting_id", kCheckEntity)}}}}}),
      op_with(EntityKind::MeetingSpeakers,
              json{{"tables", {{"meeting_speakers", {check_row("meeting_id", kCheckEntity)}}}},
                   {"identities", {{{"id", kCheckIdentity}, {"person_id", nullptr}}}},
                   {"later", {{"nested", 1}}}}),
      Op{std::string(kCheckOpId), Hlc{1, 0, "dev"}, EntityKind::Collection, "col_work", Body::tombstone()},
  };
  for (const auto& op : cases) {
    auto valid = op.validate();
    EXPECT_TRUE(valid) << write_op(op) << ": " << valid.error().message();
  }
}

TEST(OpValidate, RefusesTheFirstFaultInCheckOrder) {
  const auto tables = [](json t) { return json{{"tables", std::move(t)}}; };
  struct Case {
    Op op;
    std::string error;
  };
  Case cases[] = {
      {Op{"not-an-id", Hlc{1, 0, "d"}, EntityKind::Meeting, "42", Body::tombstone()}, "an op id is not a ULID"},
      {Op{std::string(kCheckOpId), Hlc{1, 0, "d"}, EntityKind::Meeting, "42", Body::tombstone()},
       "an op for meeting carries an id of the wrong shape"},
      {op_with(EntityKind::Meeting, json::array()), "an op for meeting has a body that is not an object"},
      {op_with(EntityKind::Meeting, json{{"identities", json::array()}}), "an op for meeting has no tables"},
      {op_with(EntityKind::Meeting, tables(json::array())), "an op for meeting has no tables"},
      {op_with(EntityKind::Transcript, tables({{"people", json::array()}, {"turns", json::array()}})),
       "an op for transcript has a table that is not part of it"},
      {op_with(EntityKind::Person, tables({{"people", json::object()}})),
       "an op for person has rows that are not a list"},
      {op_with(EntityKind::Person,
               tables({{"people", {check_row("id", kCheckEntity), check_row("id", kCheckEntity)}}})),
       "an op for person has more than one row"},
      {op_with(EntityKind::Person, tables({{"people", {"Ada"}}})), "an op for person has a row that is not an object"},
      {op_with(EntityKind::Collection, tables({{"collections", {json{{"id", 42}}}}}), "42"),
       "an op for collection has a row that belongs to another entity"},
      {op_with(EntityKind::Person, tables({{"people", {check_row("id", "01J5ZQ8Y3W2M4N6P7R8S9T0V1Z")}}})),
       "an op for person has a row that belongs to another entity"},
      {op_with(EntityKind::Person, tables({{"people", {check_row("id", kCheckEntity, {{"tags", {"a"}}})}}})),
       "an op for person has a value that is not a plain column value"},
      {op_with(EntityKind::Meeting, json{{"tables", json::object()}, {"identities", json::array()}}),
       "an op for meeting has identities"},
      {op_with(EntityKind::MeetingSpeakers, json{{"tables", json::object()}, {"identities", json::object()}}),
       "an op for meeting_speakers has identities that are not a list"},
      {op_with(EntityKind::MeetingSpeakers, json{{"tables", json::object()}, {"identities", {7}}}),
       "an op for meeting_speakers has an identity that is not an object"},
      {op_with(EntityKind::MeetingSpeakers, json{{"tables", json::object()}, {"identities", {{{"label", "x"}}}}}),
       "an op for meeting_speakers has an identity without a ULID id"},
      {op_with(EntityKind::MeetingSpeakers, json{{"tables", json::object()}, {"identities", {{{"id", "i-1"}}}}}),
       "an op for meeting_speakers has an identity without a ULID id"},
      {op_with(EntityKind::MeetingSpeakers,
               json{{"tables", json::object()}, {"identities", {{{"id", kCheckIdentity}, {"x", json::object()}}}}}),
       "an op for meeting_speakers has a value that is not a plain column value"},
  };
  for (const auto& c : cases) {
    auto valid = c.op.validate();
    ASSERT_FALSE(valid) << c.error;
    EXPECT_EQ(valid.error().kind(), SyncError::Kind::Protocol);
    EXPECT_EQ(valid.error().message(), c.error);
  }
}

}  // namespace
}  // namespace qarn_sync
