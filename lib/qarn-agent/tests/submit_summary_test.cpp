#include <gtest/gtest.h>

#include "qarn_agent/brain/schema.hpp"
#include "qarn_agent/loop_api/chat.hpp"
#include "file_text.hpp"
#include "test_paths.hpp"

namespace qarn_agent::brain::schema {
namespace submit_summary_test {

std::string golden_schema() {
  return qarn_test::file_text(qarn_test::source_dir() / "lib/qarn-agent/tests/data/submit_summary_schema.json");
}

TEST(SubmitSummaryTool, NameDescriptionAndSchemaAsOffered) {
  const auto tool = submit_summary_tool();
  EXPECT_EQ(tool.name, "submit_summary");
  EXPECT_EQ(tool.description,
            "Submit the summary of this recording. Call it once with the whole summary. Use only what the "
            "transcript says, and leave out anything that is not there.");
  // The golden file is the schema as written: keys in ascending order, the
  // required and enum arrays in their own order.
  EXPECT_EQ(tool.input_schema.dump(2) + "\n", golden_schema());
}

}  // namespace submit_summary_test
}  // namespace qarn_agent::brain::schema
