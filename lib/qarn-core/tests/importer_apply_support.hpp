// A library and an import folder for the apply step's tests: files written
// by the test are scanned, planned and applied as the import command does,
// with a fixed clock and a small stand-in for New York's time zone around
// its 2024 spring change; rows are read back through the sqlite3 shell.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "importer_scan_support.hpp"
#include "qarn_core/importer/apply.hpp"
#include "test_support.hpp"

namespace qarn_core::importer::testing {

inline constexpr std::int64_t kApplyHourMs = 3'600'000;

// Eastern time around 2024-03-10: standard time (UTC-5) before 02:00, no
// 02:00 to 02:59 that night, summer time (UTC-4) from 03:00 on.
inline std::optional<std::int64_t> eastern_2024(const qarn_import::LocalTime& local) {
  const std::int64_t wall = local.as_if_utc_ms();
  const std::int64_t change = qarn_import::LocalTime::make(2024, 3, 10, 2, 0, 0)->as_if_utc_ms();
  if (wall < change) return wall + 5 * kApplyHourMs;
  if (wall < change + kApplyHourMs) return std::nullopt;
  return wall + 4 * kApplyHourMs;
}

class ApplyFixture : public ::testing::Test {
 protected:
  apply::ApplyOptions options() {
    apply::ApplyOptions o;
    o.origin_device = "Desk";
    o.data_dir = dir_.path();
    o.local_to_utc = eastern_2024;
    o.clock = [this] { return now_; };
    return o;
  }

  scan::ScanResult scan_input() { return scan::scan({in_}); }

  apply::ApplyReport apply_plan(const scan::ScanResult& scanned, const pair::ImportPlan& plan,
                                const apply::ApplyOptions& o, std::vector<std::uint64_t>* progress = nullptr) {
    auto report = apply::apply_plan_with_progress(db_, scanned, plan, o, [&](std::uint64_t done, std::uint64_t) {
      if (progress) progress->push_back(done);
    });
    EXPECT_TRUE(report) << report.error().debug();
    return report ? *report : apply::ApplyReport{};
  }

  // Scans the import folder, plans it as it stands and applies the plan.
  apply::ApplyReport import_all() {
    const auto scanned = scan_input();
    return apply_plan(scanned, pair::plan(scanned.items), options());
  }

  // Runs `sql` in the sqlite3 shell on the library file; gives what it printed.
  std::string shell(const std::string& sql) { return qarn_core::testing::sqlite_shell(dir_, sql); }

  TempDir dir_{"qarn-import-apply"};
  Db db_ = qarn_core::testing::open_fresh(dir_);
  std::filesystem::path in_ = resolved(dir_) / "in";
  std::int64_t now_ = 1'750'000'000'000;
};

}  // namespace qarn_core::importer::testing
