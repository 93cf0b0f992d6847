#include <gtest/gtest.h>

#include "qarn_sync/entity_kind.hpp"

namespace qarn_sync {
namespace {

TEST(EntityKinds, NamesRoundTripInKindOrderAndCaseMatters) {
  ASSERT_EQ(all_entity_kinds().size(), kEntityKindCount);
  for (std::size_t i = 0; i < kEntityKindCount; ++i) {
    const auto kind = all_entity_kinds()[i];
    EXPECT_EQ(static_cast<std::size_t>(kind), i);
    EXPECT_EQ(entity_kind_from_name(as_str(kind)), kind);
    EXPECT_FALSE(tables_of(kind).empty());
  }
  EXPECT_EQ(as_str(EntityKind::Meeting), "meeting");
  EXPECT_EQ(as_str(EntityKind::Tracks), "tracks");
  EXPECT_EQ(entity_kind_from_name("Meeting"), std::nullopt);
  EXPECT_EQ(entity_kind_from_name("meetings"), std::nullopt);
}

TEST(EntityKinds, CheckIdAcceptsEachKindsShapeOnly) {
  const std::string ulid = "01J5ZQ8Y3W2M4N6P7R8S9T0V1X";
  std::string accented_200, accented_201;
  for (int i = 0; i < 200; ++i) accented_200 += "é";
  accented_201 = accented_200 + "é";
  struct Case {
    EntityKind kind;
    std::string id;
    bool accepted;
  };
  const Case cases[] = {
      {EntityKind::Meeting, ulid, true},
      {EntityKind::Meeting, "01j5zq8y3w2m4n6p7r8s9t0v1x", true},
      {EntityKind::Meeting, "42", false},
      {EntityKind::Meeting, "81J5ZQ8Y3W2M4N6P7R8S9T0V1X", false},  // first character above 7
      {EntityKind::Meeting, "01J5ZQ8Y3W2M4N6P7R8S9T0V1U", false},  // U is outside the alphabet
      {EntityKind::Collection, "col_work", true},
      {EntityKind::Collection, "col_Work", false},
      {EntityKind::Collection, "", false},
      {EntityKind::Collection, std::string(64, 'a'), true},
      {EntityKind::Collection, std::string(65, 'a'), false},
      {EntityKind::Collection, ulid, true},
      {EntityKind::Collection, "01j5zq8y3w2m4n6p7r8s9t0v1x", true},
      {EntityKind::UpcomingMeetings, accented_200, true},
      {EntityKind::UpcomingMeetings, accented_201, false},
      {EntityKind::UpcomingMeetings, "", false},
      {EntityKind::UpcomingMeetings, "calendar:Work Mail", true},
      {EntityKind::DeviceFreeSettings, "settings", true},
      {EntityKind::DeviceFreeSettings, "Settings", false},
      {EntityKind::Person, "col_work", false},
  };
  for (const auto& c : cases) {
    auto checked = check_id(c.kind, c.id);
    EXPECT_EQ(checked.has_value(), c.accepted) << as_str(c.kind) << " " << c.id;
    if (!checked) {
      EXPECT_EQ(checked.error().kind(), SyncError::Kind::Protocol);
      EXPECT_EQ(checked.error().message(),
                "an op for " + std::string(as_str(c.kind)) + " carries an id of the wrong shape");
    }
  }
}

}  // namespace
}  // namespace qarn_sync
