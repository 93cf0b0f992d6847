#include <gtest/gtest.h>

#include "qarn_sync/error.hpp"

namespace qarn_sync {
namespace {

TEST(SyncErrorIntoCore, CarriedCoreErrorComesBackUnchanged) {
  const qarn_core::Error cases[] = {
      qarn_core::Error::not_found("meeting 01ARZ3NDEKTSV4RRFFQ69G5FAV"),
      qarn_core::Error::sqlite(1, 1, "no such table: sync_outbox"),
  };
  for (const auto& original : cases) {
    // Raised through QARN_TRY in sync code: the implicit conversion.
    SyncError carried = original;
    EXPECT_EQ(carried.kind(), SyncError::Kind::Core);
    auto back = carried.into_core();
    EXPECT_EQ(back.kind(), original.kind());
    EXPECT_EQ(back.message(), original.message());
    EXPECT_EQ(back.sqlite_code(), original.sqlite_code());
  }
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
      {SyncError::rejected("That code is not right."), "sync error: That code is not right."},
      {SyncError::protocol("not a sync clock value"), "sync error: not a sync clock value"},
      {SyncError::config("Sync is not set up."), "sync error: Sync is not set up."},
  };
  for (const auto& c : cases) {
    auto core = c.error.into_core();
    EXPECT_EQ(core.kind(), qarn_core::Error::Kind::Sync);
    EXPECT_EQ(core.message(), c.expected);
  }
}

TEST(SyncErrorRefused, ShowsStatusAndMessageButKeepsTheCodeHidden) {
  auto e = SyncError::refused(409, "the device is already registered", "device_taken");
  EXPECT_EQ(e.message(), "the sync server refused the request (409): the device is already registered");
  EXPECT_EQ(e.status(), 409);
  EXPECT_EQ(e.code(), "device_taken");
  EXPECT_EQ(SyncError::refused(409, "x").code(), std::nullopt);
}

}  // namespace
}  // namespace qarn_sync
