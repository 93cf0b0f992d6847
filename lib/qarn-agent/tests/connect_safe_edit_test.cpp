#include "qarn_agent/connect/safe_edit.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "file_text.hpp"
#include "temp_dir.hpp"

namespace connect_safe_edit_test {
namespace fs = std::filesystem;
using namespace qarn_agent::connect;
using qarn_test::file_text;

void put(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// The names left in a folder that are the edit's temporary files.
int temporaries_in(const fs::path& folder) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().string().ends_with(".orvek-tmp")) ++count;
  }
  return count;
}

Change set_to(std::string text) {
  return [text](const MaybeText&) -> ConfigResult<MaybeText> { return MaybeText{text}; };
}

Change append(std::string tail) {
  return [tail](const MaybeText& text) -> ConfigResult<MaybeText> { return MaybeText{text.value_or("") + tail}; };
}

TEST(SafeEdit, ReplacesOnceKeepingModeAndTheFirstBackup) {
  qarn_test::TempDir tmp("safe-edit-replace");
  const fs::path config = tmp / "app" / "config.json";
  put(config, "first");
  ::chmod(config.c_str(), 0640);

  EXPECT_EQ(edit_config(config, set_to("second")), true);
  EXPECT_EQ(file_text(config), "second");
  EXPECT_EQ(mode_of(config), 0640u);
  EXPECT_EQ(file_text(backup_path(config)), "first");
  EXPECT_EQ(mode_of(backup_path(config)), 0640u);
  EXPECT_EQ(temporaries_in(config.parent_path()), 0);

  EXPECT_EQ(edit_config(config, set_to("third")), true);
  EXPECT_EQ(file_text(config), "third");
  EXPECT_EQ(file_text(backup_path(config)), "first");
}

TEST(SafeEdit, SameContentAndNoChangeWriteNothing) {
  qarn_test::TempDir tmp("safe-edit-same");
  const fs::path config = tmp / "config.json";
  put(config, "same\n");
  EXPECT_EQ(edit_config(config, set_to("same\n")), false);
  EXPECT_EQ(edit_config(config, [](const MaybeText&) -> ConfigResult<MaybeText> { return MaybeText{}; }), false);
  EXPECT_FALSE(fs::exists(backup_path(config)));
  EXPECT_EQ(temporaries_in(tmp.path()), 0);
}

TEST(SafeEdit, RefusesReadOnlyFilesAndBrokenLinksBeforeAnyBackup) {
  qarn_test::TempDir tmp("safe-edit-refuse");
  const fs::path read_only = tmp / "ro.json";
  put(read_only, "{}");
  ::chmod(read_only.c_str(), 0444);
  auto refused = edit_config(read_only, set_to("x"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), read_only.string() +
                                 " is read-only, so it was left unchanged. Make it writable, or use Copy config to "
                                 "add the entry by hand.");
  EXPECT_EQ(file_text(read_only), "{}");
  EXPECT_FALSE(fs::exists(backup_path(read_only)));

  const fs::path broken = tmp / "broken.json";
  fs::create_symlink(tmp / "nowhere.json", broken);
  auto refusal = write_refusal(broken);
  ASSERT_TRUE(refusal);
  EXPECT_TRUE(refusal->ends_with("is a link to a file that is not there, so it was left unchanged. Fix the link, or "
                                 "use Copy config to add the entry by hand."));
}

TEST(SafeEdit, ReplacesTheLinkedFileAndKeepsTheLink) {
  qarn_test::TempDir tmp("safe-edit-link");
  const fs::path real = tmp / "real" / "config.json";
  const fs::path link = tmp / "home" / "config.json";
  put(real, "old");
  fs::create_directories(link.parent_path());
  fs::create_symlink(real, link);

  EXPECT_EQ(edit_config(link, set_to("new")), true);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(file_text(real), "new");
  EXPECT_EQ(file_text(backup_path(link)), "old");
  EXPECT_EQ(temporaries_in(real.parent_path()), 0);
}

TEST(SafeEdit, FollowsFifteenLinksAndRefusesSixteen) {
  qarn_test::TempDir tmp("safe-edit-chain");
  put(tmp / "target", "x");
  const auto chain = [&](int links) {
    fs::path next = tmp / "target";
    for (int i = 0; i < links; ++i) {
      const fs::path link = tmp / ("chain" + std::to_string(links) + "-" + std::to_string(i));
      fs::create_symlink(next, link);
      next = link;
    }
    return next;
  };
  EXPECT_EQ(resolve_link(chain(15)), tmp / "target");
  const auto sixteen = chain(16);
  EXPECT_EQ(resolve_link(sixteen), std::unexpected(sixteen.string() + " links to itself, so it was left unchanged."));
}

TEST(SafeEdit, AWriterBeforeTheExchangeKeepsItsVersionAndTheEditRetries) {
  qarn_test::TempDir tmp("safe-edit-race");
  const fs::path config = tmp / "config.json";
  put(config, "original");
  int calls = 0;
  // The first exchange finds another program's save in place.
  const Swap racing = [&](const fs::path& a, const fs::path& b) {
    if (++calls == 1) put(config, "theirs");
    return system_swap(a, b);
  };
  EXPECT_EQ(edit_config(config, append("+ours"), racing), true);
  EXPECT_EQ(file_text(config), "theirs+ours");
  EXPECT_EQ(file_text(backup_path(config)), "original");
  EXPECT_EQ(temporaries_in(tmp.path()), 0);
}

TEST(SafeEdit, GivesUpAfterFourAttemptsKeepingTheOtherVersion) {
  qarn_test::TempDir tmp("safe-edit-busy");
  const fs::path config = tmp / "config.json";
  put(config, "original");
  int calls = 0;
  // Every forward exchange (odd calls) races a save; even calls put it back.
  // Each save has a new size, so even a coarse file clock tells them apart.
  const Swap busy = [&](const fs::path& a, const fs::path& b) {
    if (++calls % 2 == 1) put(config, "theirs" + std::string(calls, '.'));
    return system_swap(a, b);
  };
  auto result = edit_config(config, append("+ours"), busy);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), config.string() +
                                " kept changing while Orvek was editing it, so it was left unchanged. Try again in a "
                                "moment.");
  EXPECT_EQ(calls, 8);
  EXPECT_EQ(file_text(config), "theirs.......");
  EXPECT_EQ(temporaries_in(tmp.path()), 0);
}

TEST(SafeEdit, AFileSystemThatCannotExchangeGetsARename) {
  qarn_test::TempDir tmp("safe-edit-einval");
  const fs::path config = tmp / "config.json";
  put(config, "old");
  const Swap unsupported = [](const fs::path&, const fs::path&) { return std::error_code(EINVAL, std::generic_category()); };
  EXPECT_EQ(edit_config(config, set_to("new"), unsupported), true);
  EXPECT_EQ(file_text(config), "new");
  EXPECT_EQ(temporaries_in(tmp.path()), 0);
}

TEST(SafeEdit, CreatesAMissingFileButNeverOverAFileThatAppeared) {
  qarn_test::TempDir tmp("safe-edit-missing");
  const fs::path config = tmp / "deep" / "folder" / "config.json";
  EXPECT_EQ(edit_config(config, set_to("made")), true);
  EXPECT_EQ(file_text(config), "made");
  EXPECT_FALSE(fs::exists(backup_path(config)));

  const fs::path appeared = tmp / "appeared.json";
  {
    auto temporary = temp_file(tmp.path(), "appeared.json", std::nullopt);
    ASSERT_TRUE(temporary);
    ASSERT_FALSE(temporary->write_and_sync("ours"));
    put(appeared, "theirs");
    EXPECT_EQ(replace_if_unchanged(*temporary, appeared, std::nullopt), false);
  }
  EXPECT_EQ(file_text(appeared), "theirs");
  EXPECT_EQ(temporaries_in(tmp.path()), 0);
}

TEST(SafeEdit, TemporaryNamesSitBesideTheFile) {
  qarn_test::TempDir tmp("safe-edit-names");
  for (const auto& [name, prefix] : std::vector<std::pair<std::string, std::string>>{
           {".claude.json", ".claude.json."}, {"claude_desktop_config.json", ".claude_desktop_config.json."}}) {
    auto temporary = temp_file(tmp.path(), name, std::nullopt);
    ASSERT_TRUE(temporary);
    const auto file = temporary->path().filename().string();
    EXPECT_TRUE(file.starts_with(prefix)) << file;
    EXPECT_EQ(file.size(), prefix.size() + 6 + std::string(".orvek-tmp").size()) << file;
    EXPECT_TRUE(file.ends_with(".orvek-tmp"));
  }
}

TEST(SafeEdit, LayoutKeepsByteOrderMarkAndLineEndings) {
  struct Case {
    std::string raw;
    Layout layout;
    std::string normalized;
  };
  const std::vector<Case> cases = {
      {"\xEF\xBB\xBF{\r\n}\r\n", {.bom = true, .crlf = true}, "{\n}\n"},
      {"{\n}\n", {}, "{\n}\n"},
      {"{\r\n}\n", {}, "{\r\n}\n"},  // mixed: left as it is
      {"{}", {}, "{}"},
  };
  for (const auto& c : cases) {
    auto [layout, normalized] = Layout::split(c.raw);
    EXPECT_EQ(layout, c.layout) << c.raw;
    EXPECT_EQ(normalized, c.normalized);
    EXPECT_EQ(Layout::join(normalized, layout), c.raw);
  }

  qarn_test::TempDir tmp("safe-edit-layout");
  const fs::path config = tmp / "config.json";
  put(config, "\xEF\xBB\xBF" "a\r\nb\r\n");
  const Change add_line = [](const MaybeText& text) -> ConfigResult<MaybeText> {
    EXPECT_EQ(*text, "a\nb\n");
    return MaybeText{*text + "c\n"};
  };
  EXPECT_EQ(edit_config(config, add_line), true);
  EXPECT_EQ(file_text(config), "\xEF\xBB\xBF" "a\r\nb\r\nc\r\n");
}

TEST(SafeEdit, ABlankFileIsReadAgainOnce) {
  qarn_test::TempDir tmp("safe-edit-blank");
  const fs::path config = tmp / "config.json";
  put(config, " \n");
  auto blank = read_config(config);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), config.string() +
                               " is empty, so it was left unchanged. If another app is saving it, try again in a "
                               "moment; otherwise use Copy config to add the entry by hand.");

  // The other app finishes its save while Orvek waits to look again.
  int pauses = 0;
  auto filled = read_config(config, [&] {
    ++pauses;
    put(config, "{}");
  });
  EXPECT_EQ(pauses, 1);
  ASSERT_TRUE(filled);
  EXPECT_EQ(*filled, MaybeText{"{}"});
}

TEST(SafeEdit, UnreadableTextIsAMessage) {
  qarn_test::TempDir tmp("safe-edit-utf8");
  const fs::path config = tmp / "config.json";
  put(config, "\xff\xfe");
  auto read = read_text(config);
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().starts_with("Could not read " + config.string() + ": ")) << read.error();
  auto none = read_text(tmp / "none.json");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);
}

}  // namespace connect_safe_edit_test
