#include "qarn_agent/install/skill.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "file_text.hpp"
#include "qarn_agent/install/claude_program.hpp"
#include "temp_dir.hpp"

namespace install_skill_test {
namespace fs = std::filesystem;
using namespace qarn_agent::install;
using qarn_test::file_text;

TEST(SkillFile, WritingTwiceLeavesTheFileAlone) {
  qarn_test::TempDir tmp("skill-twice");
  const fs::path skill = claude_skill_path(tmp.path());
  EXPECT_EQ(skill, tmp / ".claude/skills/corvane/SKILL.md");
  EXPECT_EQ(skill_state(skill), SkillState::Missing);
  ASSERT_TRUE(write_skill(skill));
  EXPECT_EQ(skill_state(skill), SkillState::Current);
  struct stat first {};
  ::stat(skill.c_str(), &first);
  ASSERT_TRUE(write_skill(skill));
  struct stat second {};
  ::stat(skill.c_str(), &second);
  EXPECT_EQ(first.st_ino, second.st_ino);
  EXPECT_EQ(first.st_mtim.tv_sec, second.st_mtim.tv_sec);
  EXPECT_EQ(first.st_mtim.tv_nsec, second.st_mtim.tv_nsec);
  EXPECT_EQ(std::distance(fs::directory_iterator(skill.parent_path()), fs::directory_iterator{}), 1);
}

TEST(SkillFile, StaleAndUnreadableCopies) {
  qarn_test::TempDir tmp("skill-state");
  const fs::path skill = codex_skill_path(tmp.path());
  EXPECT_EQ(skill, tmp / ".codex/skills/corvane/SKILL.md");
  ASSERT_TRUE(write_skill(skill));
  std::string text = file_text(skill);
  text[text.size() / 2] ^= 1;
  std::ofstream(skill, std::ios::binary | std::ios::trunc) << text;
  EXPECT_EQ(skill_state(skill), SkillState::Stale);
  std::ofstream(skill, std::ios::binary | std::ios::trunc) << "\xff\xfe not text";
  EXPECT_EQ(skill_state(skill), SkillState::Missing);
  ASSERT_TRUE(write_skill(skill));
  EXPECT_EQ(skill_state(skill), SkillState::Current);

  ASSERT_TRUE(remove_skill_dir(skill));
  EXPECT_FALSE(fs::exists(skill.parent_path()));
  EXPECT_TRUE(fs::exists(skill.parent_path().parent_path()));
  EXPECT_TRUE(remove_skill_dir(skill));
}

TEST(SkillFile, RenderedTextNamesTheAppOnly) {
  const std::string text = render_skill(" Or\"v\\ek\n ");
  EXPECT_TRUE(text.starts_with("---\nname: corvane\ndescription: \"")) << text.substr(0, 80);
  EXPECT_NE(text.find("\n# Orvek\n"), std::string::npos);
  EXPECT_EQ(text.find("{{DISPLAY_NAME}}"), std::string::npos);
  EXPECT_EQ(text, render_skill(kSkillDisplayName));
  EXPECT_NE(text.find("There are 28 tools in all"), std::string::npos);
}

TEST(ClaudeProgram, OutputJoinsErrorAndOutputWithOneSpace) {
  qarn_test::TempDir tmp("claude-output");
  const fs::path fake = tmp / "claude";
  std::ofstream(fake) << "#!/bin/sh\necho \"  added $*  \"\necho ' warning ' >&2\nexit 3\n";
  ::chmod(fake.c_str(), 0755);
  auto output = run_claude(fake, {"mcp", "add"});
  ASSERT_TRUE(output);
  EXPECT_EQ(output->exit_code, 3);
  EXPECT_EQ(output_text(*output), "warning added mcp add");
  EXPECT_EQ(output_text({.exit_code = 0, .out = " only out\n", .err = "  "}), "only out");
  EXPECT_EQ(output_text({.exit_code = 0, .out = "", .err = "only err\n"}), "only err");

  auto missing = run_claude(tmp / "nothing", {});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("Could not run Claude Code (" + (tmp / "nothing").string() + "): "));
  EXPECT_TRUE(missing.error().message.ends_with(". Is it installed?"));
}

}  // namespace install_skill_test
