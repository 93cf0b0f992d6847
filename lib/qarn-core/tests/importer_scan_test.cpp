// The import scanner's walk, file cap, classification and lone-audio
// pairing, over file trees the tests write, at small limits.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "importer_scan_support.hpp"
#include "qarn_core/importer/scan.hpp"

namespace qarn_core::importer::scan {
namespace scan_test {

using namespace testing;
namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

constexpr std::string_view kSrt = "1\n00:00:01,000 --> 00:00:02,000\nHello there\n";
constexpr std::string_view kVtt = "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nHello there\n";
constexpr std::string_view kMarkdownTranscript = "Ana: Hello there\nBo: Hi Ana\nAna: Let us start\nBo: Sure\n";
constexpr std::string_view kTextTranscript = "Ana: Hello there\nBo: Hi Ana\n";

qarn_import::Format format_of(const Item& item) { return std::get<qarn_import::Transcript>(item.parsed).format; }

TEST(ImporterScan, PairsALoneAudioFileWithItsBestTranscript) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, std::string_view>> files;
    // The pair's source and lesser transcripts; none when nothing pairs.
    std::optional<std::string> source;
    Paths others;
    std::size_t items;
  };
  const Case cases[] = {
      {"vtt beats srt", {{"Call.m4a", "a"}, {"call.srt", kSrt}, {"call.vtt", kVtt}}, "call.vtt", {"call.srt"}, 1},
      {"two audio files", {{"Call.m4a", "a"}, {"call.srt", kSrt}, {"other.mp3", "b"}}, std::nullopt, {}, 3},
      {"a note is no transcript", {{"call.m4a", "a"}, {"call.md", "---\ntype: meeting\n---\n# Sync\n"}},
       std::nullopt, {}, 2},
      {"equal ranks by path", {{"call.m4a", "a"}, {"call.markdown", kMarkdownTranscript},
                               {"call.md", kMarkdownTranscript}}, "call.markdown", {"call.md"}, 1},
      {"other stems stay alone", {{"call.m4a", "a"}, {"call.txt", kTextTranscript}, {"notes.txt", kTextTranscript}},
       "call.txt", {}, 2},
  };
  for (const auto& c : cases) {
    TempDir dir("qarn-import-scan");
    const fs::path root = resolved(dir);
    for (const auto& [name, bytes] : c.files) put(root / name, bytes);
    auto result = scan_with({root}, ScanLimits{});
    EXPECT_EQ(result.items.size(), c.items) << c.name;
    EXPECT_TRUE(result.warnings.empty()) << c.name;
    const Item* pair = nullptr;
    for (const auto& item : result.items)
      if (item.bundle == Bundle::AudioPair) pair = &item;
    if (!c.source) {
      EXPECT_EQ(pair, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(pair, nullptr) << c.name;
    const fs::path audio = root / c.files[0].first;
    EXPECT_EQ(pair->path, audio) << c.name;
    EXPECT_EQ(pair->id, sha256sum(audio.string()).substr(0, 16)) << c.name;
    EXPECT_EQ(pair->audio, Paths{audio}) << c.name;
    EXPECT_EQ(pair->source, root / *c.source) << c.name;
    Paths others;
    for (const auto& other : c.others) others.push_back(root / other);
    EXPECT_EQ(pair->files, others) << c.name;
    EXPECT_EQ(pair->hash, sha256sum(file_text(root / *c.source))) << c.name;
  }
}

TEST(ImporterScan, PairedItemReadsTheChosenTranscript) {
  TempDir dir("qarn-import-scan");
  const fs::path root = resolved(dir);
  put(root / "Call.m4a", "a");
  put(root / "call.srt", kSrt);
  put(root / "call.vtt", kVtt);
  auto result = scan({root});
  ASSERT_EQ(result.items.size(), 1u);
  EXPECT_EQ(format_of(result.items[0]), qarn_import::Format::Vtt);
  EXPECT_FALSE(result.items[0].pellam);
}

TEST(ImporterScan, WalksOverlappingRootsOnceAndSortsByPathComponents) {
  TempDir dir("qarn-import-scan");
  const fs::path root = resolved(dir);
  put(root / "x/b/c.txt", kTextTranscript);
  put(root / "x/b c.txt", kTextTranscript);
  put(root / "x/a.txt", kTextTranscript);
  fs::create_directory_symlink(root / "x", root / "via-link");
  const Paths expected = {root / "x/a.txt", root / "x/b/c.txt", root / "x/b c.txt"};
  const std::vector<Paths> root_lists = {
      {root / "x", root / "x"},
      {root / "x/b", root / "x"},
      {root / "x", root / "x/b", root / "x/a.txt"},
      {root / "x/b c.txt", root / "via-link"},
  };
  for (const auto& roots : root_lists) {
    auto result = scan_with(roots, ScanLimits{});
    EXPECT_EQ(item_paths(result), expected) << roots.front() << " " << roots.back();
    EXPECT_TRUE(result.warnings.empty()) << roots.front() << " " << roots.back();
  }
}

TEST(ImporterScan, SkipsHiddenAndPackageFilesAndWarnsOfLinks) {
  TempDir dir("qarn-import-scan");
  const fs::path root = resolved(dir);
  put(root / "talk.txt", kTextTranscript);
  for (const char* hidden : {".hidden.md", ".DS_Store", ".git/talk.txt", "__MACOSX/talk.txt", "Node_Modules/a.txt",
                             "node_modules"})
    put(root / hidden, kTextTranscript);
  put(root / "photo.png", "pixels");
  put(root / "notes.", kTextTranscript);
  fs::create_symlink(root / "talk.txt", root / "link.txt");
  fs::create_directory_symlink(root / ".git", root / "linked-folder");

  auto result = scan_with({root}, ScanLimits{});
  EXPECT_EQ(item_paths(result), Paths{root / "talk.txt"});
  EXPECT_EQ(result.ignored, 2u);  // photo.png, and notes. which has no extension
  EXPECT_EQ(result.warnings, (std::vector<ScanWarning>{{root / "link.txt", "links are not followed"},
                                                        {root / "linked-folder", "links are not followed"}}));
}

TEST(ImporterScan, FilesNamedDirectlyOfOtherKindsFail) {
  TempDir dir("qarn-import-scan");
  const fs::path root = resolved(dir);
  put(root / "photo.png", "pixels");
  put(root / "notes.", "text");
  put(root / "Scan.PDF", "%PDF");
  auto result = scan_with({root / "photo.png", root / "notes.", root / "Scan.PDF"}, ScanLimits{});
  const std::pair<const char*, const char*> cases[] = {
      {"photo.png", "this kind of file can't be imported (png)"},
      {"notes.", "this kind of file can't be imported ()"},
      {"Scan.PDF", "this kind of file can't be imported (pdf)"},
  };
  ASSERT_EQ(result.items.size(), std::size(cases));
  for (const auto& [name, message] : cases) {
    const Item* item = item_at(result, root / name);
    ASSERT_NE(item, nullptr) << name;
    EXPECT_EQ(std::get<Failed>(item->parsed).message, message);
    EXPECT_EQ(item->hash.size(), 64u) << name;
    EXPECT_EQ(item->bundle, Bundle::Single);
    EXPECT_TRUE(item->audio.empty() && item->files.empty() && !item->source && !item->recording);
  }
  EXPECT_EQ(result.ignored, 0u);
}

TEST(ImporterScan, ReaderAnswersBecomeItems) {
  TempDir dir("qarn-import-scan");
  const fs::path root = resolved(dir);
  put(root / "pellam.md", "---\ntype: meeting\nVibe_ID: v1\n---\n# Weekly sync\n\nWe met.\n");
  put(root / "diary.md", "# Tuesday\n\nBought bread.\n");
  put(root / "broken.json", "{\"segments\": [");
  put(root / "talk.txt", kTextTranscript);
  put(root / "voice.OPUS", "o");
  auto result = scan({root});
  ASSERT_EQ(result.items.size(), 5u);
  const Item& pellam = *item_at(result, root / "pellam.md");
  ASSERT_TRUE(std::holds_alternative<qarn_import::Note>(pellam.parsed));
  EXPECT_TRUE(pellam.pellam);
  EXPECT_EQ(std::get<NotAMeeting>(item_at(result, root / "diary.md")->parsed).reason, "no meeting cue");
  EXPECT_TRUE(std::get<Failed>(item_at(result, root / "broken.json")->parsed).message.starts_with(
      "the JSON could not be read ("));
  EXPECT_EQ(format_of(*item_at(result, root / "talk.txt")), qarn_import::Format::Text);
  const Item& voice = *item_at(result, root / "voice.OPUS");
  EXPECT_EQ(std::get<Audio>(voice.parsed).extension, "opus");
  EXPECT_EQ(voice.audio, Paths{root / "voice.OPUS"});
}

TEST(ImporterScan, RecognisesThePellamLayout) {
  const std::pair<const char*, bool> cases[] = {
      {"---\ntype: transcript\nplaud_id: p1\n---\nbody", true},
      {"---\nTYPE: note\nSource_Shape: x\n---\n", true},
      {"---\ntype: note\ntranscript: \"[[call]]\"\n---\n", true},
      {"---\ntype: note\n---\nplaud_id: p1\n", false},
      {"---\nplaud_id: p1\nvibe_id: v\n---\n", false},
      {"no front matter", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(pellam_style(text), expected) << text;
  // Bytes that are not text.
  EXPECT_FALSE(pellam_style(std::string_view("---\ntype: a\nvibe_id: b\n---\n\0", 28)));
}

TEST(ImporterScan, WalksNoDeeperThanTheDepthLimit) {
  TempDir dir("qarn-import-scan");
  const fs::path root = resolved(dir);
  put(root / "t0.txt", kTextTranscript);
  put(root / "1/t1.txt", kTextTranscript);
  put(root / "1/2/t2.txt", kTextTranscript);
  put(root / "1/2/3/t3.txt", kTextTranscript);
  put(root / "1/2/3b/t3.txt", kTextTranscript);
  auto result = scan_with({root}, ScanLimits{.max_depth = 2});
  EXPECT_EQ(item_paths(result), (Paths{root / "1/2/t2.txt", root / "1/t1.txt", root / "t0.txt"}));
  EXPECT_EQ(result.warnings, (std::vector<ScanWarning>{{root / "1/2/3", "too deep to walk"},
                                                        {root / "1/2/3b", "too deep to walk"}}));
}

TEST(ImporterScan, StopsAtTheFileCap) {
  TempDir dir("qarn-import-scan");
  const fs::path root = resolved(dir);
  for (const char* name : {"a/1.txt", "a/2.png", "a/3.txt", "a/4.txt", "a/5.txt", "a/sub/6.txt", "b/7.txt", "8.txt"})
    put(root / name, kTextTranscript);
  auto result = scan_with({root / "a", root / "b", root / "8.txt", root / "missing"}, ScanLimits{.max_files = 3});
  // The png counts as a file; what was admitted before the cap is kept.
  EXPECT_EQ(item_paths(result), (Paths{root / "a/1.txt", root / "a/3.txt"}));
  EXPECT_EQ(result.ignored, 1u);
  EXPECT_EQ(result.warnings, (std::vector<ScanWarning>{{root / "a/4.txt", "stopped after 3 files"},
                                                        {root / "missing", "can't be opened"}}));
}

TEST(ImporterScan, WarnsOfRootsAndNamesItCannotUse) {
  TempDir dir("qarn-import-scan");
  const fs::path root = resolved(dir);
  put(root / "ok.txt", kTextTranscript);
  put(root / "bad\xff.txt", kTextTranscript);
  put(root / "odd\xfe/inside.txt", kTextTranscript);
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
  fs::create_symlink(root / "nowhere", root / "dangling");

  auto result = scan_with({root, root / "missing", root / "pipe", root / "dangling", root / "odd\xfe/inside.txt",
                           fs::path("relative/none")},
                          ScanLimits{});
  EXPECT_EQ(item_paths(result), Paths{root / "ok.txt"});
  EXPECT_EQ(result.warnings, (std::vector<ScanWarning>{
                                 {root / "bad\xff.txt", "the name is not readable text"},
                                 {root / "dangling", "links are not followed"},
                                 {root / "odd\xfe", "the name is not readable text"},
                                 {root / "missing", "can't be opened"},
                                 {root / "pipe", "can't be opened"},
                                 {root / "dangling", "can't be opened"},
                                 {root / "odd\xfe/inside.txt", "the name is not readable text"},
                                 {fs::path("relative/none"), "can't be opened"},
                             }));
}

}  // namespace scan_test
}  // namespace qarn_core::importer::scan
