#include <gtest/gtest.h>

#include "qarn_sync/error.hpp"

namespace qarn_sync {
namespace {

TEST(SyncErrorIntoCore, CarriedCoreErrorComesBackUnchanged) {
  auto original = qarn_core::Error::not_found("meeting 01ARZ3NDEKTSV4RRFFQ69G5FAV");
  auto back = SyncError::core(original).into_core();
  EXPECT_EQ(back.kind(), qarn_core::Error::Kind::NotFound);
  EXPECT_EQ(back.message(), "not found: meeting 01ARZ3NDEKTSV4RRFFQ69G5FAV");
}

TEST(SyncErrorIntoCore, OtherKindsBecomeSyncWithTheirText) {
  struct Case {
    SyncError error;
    std::string expected;
  };
  const Case cases[] = {
      {SyncError::unreachable("connection refused"),
       "sync error: the sync server could not be reached: connection refused"},
      {SyncError::sealed(), "sync error: a sealed op could not be opened (wrong key or damaged)"},
      {SyncError::refused(403, "forbidden"), "sync error: the sync server refused the request (403): forbidden"},
      {SyncError::bad_input("that code is not valid"), "sync error: that code is not valid"},
  };
  for (const auto& c : cases) {
    auto core = c.error.into_core();
    EXPECT_EQ(core.kind(), qarn_core::Error::Kind::Sync);
    EXPECT_EQ(core.message(), c.expected);
  }
}

}  // namespace
}  // namespace qarn_sync
