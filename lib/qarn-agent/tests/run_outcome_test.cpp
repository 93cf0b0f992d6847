#include <gtest/gtest.h>

#include "qarn_agent/run_outcome.hpp"

namespace qarn_agent {
namespace {

TEST(RunOutcomes, EachStatusIsStoredAsItsWord) {
  const std::vector<std::pair<RunStatus, std::string>> cases = {
      {RunStatus::Ok, "ok"},
      {RunStatus::Failed, "failed"},
      {RunStatus::TimedOut, "timed_out"},
      {RunStatus::Cancelled, "cancelled"},
      {RunStatus::Refused, "refused"},
  };
  for (const auto& [status, word] : cases) EXPECT_EQ(to_stored({.status = status}).status, word);
}

TEST(RunOutcomes, ConversionKeepsTheOtherFieldsUnchanged) {
  auto stored = to_stored(
      {.exit_code = -9, .cost_usd = 0.125, .log_tail = "killed\n", .session_id = "s-1", .status = RunStatus::TimedOut});
  EXPECT_EQ(stored.status, "timed_out");
  EXPECT_EQ(stored.exit_code, -9);
  EXPECT_EQ(stored.cost_usd, 0.125);
  EXPECT_EQ(stored.log_tail, "killed\n");
  EXPECT_EQ(stored.session_id, "s-1");

  auto bare = to_stored({.status = RunStatus::Refused});
  EXPECT_EQ(bare.exit_code, std::nullopt);
  EXPECT_EQ(bare.cost_usd, std::nullopt);
  EXPECT_EQ(bare.session_id, std::nullopt);
  EXPECT_EQ(bare.log_tail, "");
}

}  // namespace
}  // namespace qarn_agent
