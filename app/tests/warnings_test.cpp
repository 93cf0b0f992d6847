#include "corvane/shell/warnings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "corvane/shell/sys_macos.hpp"

namespace corvane {
namespace {

using ::testing::ElementsAre;

TEST(StartupWarnings, KeepsFirstAdditionOrderWithoutDuplicates) {
  warnings::StartupWarnings list;
  EXPECT_TRUE(warnings::startup_warnings(list).empty());
  warnings::StartupWarnings same_list = list;
  list.push("b");
  same_list.push("a");
  list.push("b");
  list.push("a");
  EXPECT_THAT(warnings::startup_warnings(list), ElementsAre("b", "a"));
}

TEST(SystemNames, HostNameLosesLocalEndingsAndWhiteSpace) {
  using sys_macos::detail::name_from_host;
  struct Case {
    std::string buffer;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {std::string("studio.local.local\0junk", 23), "studio"},
      {"  desk  ", "desk"},
      {" .local ", std::nullopt},
      {std::string("\0abc", 4), std::nullopt},
      {"caf\xC3\xA9\xFF", "caf\xC3\xA9\xEF\xBF\xBD"},
      {std::string(256, 'x'), std::string(256, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(name_from_host(c.buffer), c.expected) << c.buffer;
}

TEST(SystemNames, ToolOutputIsTrimmedAndEmptyMeansNone) {
  using sys_macos::detail::name_from_tool;
  EXPECT_EQ(name_from_tool("Ada's Desk\n"), "Ada's Desk");
  EXPECT_EQ(name_from_tool("   \n"), std::nullopt);
  EXPECT_EQ(name_from_tool(std::nullopt), std::nullopt);
}

TEST(SystemNames, FullAndFirstNames) {
  using namespace sys_macos::detail;
  EXPECT_EQ(full_name_from_gecos(" Ada Lovelace ,Room 12,555-1234"), "Ada Lovelace");
  EXPECT_EQ(full_name_from_gecos(""), "");
  EXPECT_EQ(full_name_from_gecos(std::nullopt), "");
  EXPECT_EQ(first_name_from("ada lovelace", "root"), "ada");
  EXPECT_EQ(first_name_from("", "ada"), "ada");
  EXPECT_EQ(first_name_from("   ", std::nullopt), "");
}

}  // namespace
}  // namespace corvane
