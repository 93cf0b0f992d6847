// The folder import's apply step with the program's own local-time
// converter, under the zone database's New York rules: a start the spring
// change skips, and a start that gives only the day.
#include <gtest/gtest.h>

#include "corvane/commands/import_names.hpp"
#include "lib/qarn-core/tests/importer_apply_support.hpp"
#include "lib/qarn-core/tests/local_time_support.hpp"

namespace corvane::import_apply_zone_test {

using qarn_core::importer::testing::put;
using ImportApplyInZone = qarn_core::importer::testing::ApplyFixture;

TEST_F(ImportApplyInZone, LocalStartsUseTheComputersZone) {
  qarn_core::testing::ScopedTz zone("America/New_York");
  put(in_ / "night.md", "---\ntype: meeting\ntitle: Night shift\ndate: 2024-03-10T02:30\n---\n# Night shift\n\nWe met.\n");
  put(in_ / "day.md", "---\ntype: meeting\ntitle: Day planning\ndate: 2024-05-01\n---\n# Day planning\n\nWe met.\n");
  const auto scanned = scan_input();
  auto options = this->options();
  options.local_to_utc = commands::import_names::local_time_to_utc_ms;
  const auto report = apply_plan(scanned, qarn_core::importer::pair::plan(scanned.items), options);
  EXPECT_EQ(report.created, 2u);
  EXPECT_TRUE(report.failures.empty());
  // 02:30 does not exist that night: it is read as 03:30 EDT less one hour.
  EXPECT_EQ(shell("SELECT title, started_at FROM meetings ORDER BY started_at;"),
            "Night shift|1710052200000\nDay planning|1714568400000\n");
}

}  // namespace corvane::import_apply_zone_test
