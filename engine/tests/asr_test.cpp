#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "corvane_engine/asr.hpp"
#include "corvane_engine/words.hpp"
#include "speech_fixtures.hpp"
#include "test_files.hpp"

namespace corvane_engine::asr {
namespace {

using qarn_engine_proto::Word;
using testing::file_text;
using testing::write_text;

std::vector<Word> chunk_words(const ChunkResult& result, std::uint64_t offset_ms, std::size_t samples) {
  return words::group(result.tokens, token_spans(result, offset_ms, samples));
}

Word word(std::string text, std::uint64_t start, std::uint64_t end) { return Word{std::move(text), start, end, std::nullopt}; }

TEST(HotWords, CleanedDedupedAndJoinedByLineFeeds) {
  EXPECT_EQ(hotwords({"  Foo#Bar ", "Foo Bar", "", "a/b:c"}), "Foo Bar\na b c");
  EXPECT_EQ(hotwords({}), "");
  EXPECT_EQ(hotwords({"tab\there", "foo bar", "Foo Bar", "x\u00a0\u3000y", "\x01\x7f"}), "tab here\nfoo bar\nFoo Bar\nx y");
}

TEST(BpeVocab, KeepsTokensWithIdsNegatedAndDropsTheRest) {
  EXPECT_EQ(bpe_vocab("<blk> 1024\n<unk> 0\n\u2581the 5\ns 7\nnospace\nx y\n"), "\u2581the\t-5\ns\t-7\n");
  // Carriage returns before line feeds, a last line without one, signs and
  // padding around ids, and an id too large for 64 bits.
  EXPECT_EQ(bpe_vocab("a 0\r\nb  -3\nc +4\t\nd 99999999999999999999\ne\t12\nf -9223372036854775808"),
            "a\t0\nb \t3\nc\t-4\nf\t9223372036854775808\n");
  // One sign at most before the digits.
  EXPECT_EQ(bpe_vocab("g +-5\nh -+5\ni ++5\nj 6\n"), "j\t-6\n");
}

TEST(LengthReward, ShortestPlainDecimal) {
  const struct {
    float value;
    const char* text;
  } cases[] = {{1.0f, "1"},          {0.5f, "0.5"},   {0.25f, "0.25"}, {0.1f, "0.1"},
               {1e-5f, "0.00001"},   {1.5e20f, "150000000000000000000"}, {123.456f, "123.456"},
               {0.0f, "0"},          {std::numeric_limits<float>::quiet_NaN(), "0"},
               {std::numeric_limits<float>::infinity(), "0"}};
  for (const auto& c : cases) EXPECT_EQ(length_reward_text(c.value), c.text) << c.value;
}

TEST(ToolkitVersion, OnlyVersionsAfterThePinnedOneGetBeamSearch) {
  EXPECT_FALSE(supports_full_decoding("1.12.23"));
  EXPECT_FALSE(supports_full_decoding("1.9.99"));
  EXPECT_FALSE(supports_full_decoding("garbage"));
  EXPECT_FALSE(supports_full_decoding(""));
  EXPECT_TRUE(supports_full_decoding("1.12.24"));
  EXPECT_TRUE(supports_full_decoding("1.13.0"));
  EXPECT_TRUE(supports_full_decoding("2.0.0"));
}

TEST(RecognizerResult, ReadsTokensTimestampsAndDurations) {
  auto r = parse_result(R"({"text":"x","tokens":["a","b"],"timestamps":[0.1,0.2],"durations":[0.04,0.08]})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->tokens, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(r->timestamps, (std::vector<double>{0.1, 0.2}));
  EXPECT_EQ(r->durations, (std::vector<double>{0.04, 0.08}));
  auto bare = parse_result(R"({"tokens":["a"],"timestamps":null})");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->timestamps);
  EXPECT_FALSE(bare->durations);
  for (const char* bad : {"", "not json", "[]", R"({"text":"x"})", R"({"tokens":[1]})", R"({"tokens":[],"timestamps":"x"})"})
    EXPECT_FALSE(parse_result(bad)) << bad;
}

TEST(TokenTiming, WordsFromTokensWithDurations) {
  const ChunkResult r{{"\u2581he", "llo", "\u2581world"}, std::vector<double>{0.00, 0.16, 0.40},
                      std::vector<double>{0.16, 0.08, 0.24}};
  EXPECT_EQ(chunk_words(r, 60000, 16000), (std::vector<Word>{word("hello", 60000, 60240), word("world", 60400, 60640)}));
}

TEST(TokenTiming, WithoutDurationsATokenEndsAtTheNextAndTheLastAfter80Ms) {
  ChunkResult r{{"\u2581he", "llo", "\u2581world"}, std::vector<double>{0.00, 0.16, 0.40}, std::nullopt};
  EXPECT_EQ(chunk_words(r, 60000, 16000), (std::vector<Word>{word("hello", 60000, 60400), word("world", 60400, 60480)}));
  // Never past the chunk's end.
  r.timestamps = std::vector<double>{0.00, 0.16, 0.96};
  EXPECT_EQ(chunk_words(r, 60000, 16000), (std::vector<Word>{word("hello", 60000, 60960), word("world", 60960, 61000)}));
}

TEST(TokenTiming, BadTimestampsTakeThePreviousStartAndLateOnesTheChunkEnd) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const ChunkResult r{{"\u2581a", "\u2581b", "\u2581c", "\u2581d", "\u2581e", "\u2581f"},
                      std::vector<double>{0.2, nan, inf, -0.1, 0.1, 5.0},
                      std::nullopt};
  const auto spans = token_spans(r, 1000, 16000);
  std::vector<std::uint64_t> starts;
  for (const auto& s : spans) starts.push_back(s.start_ms);
  // 0.1 s is before the previous start, so it is raised to it; 5 s is past the end.
  EXPECT_EQ(starts, (std::vector<std::uint64_t>{1200, 1200, 1200, 1200, 1200, 2000}));
  EXPECT_EQ(spans.back().end_ms, 2000u);
  // -0.0 counts as 0.
  EXPECT_EQ(token_spans(ChunkResult{{"a"}, std::vector<double>{-0.0}, std::nullopt}, 500, 16000)[0].start_ms, 500u);
}

TEST(TokenTiming, ChunkWordEdgeCases) {
  // No timestamps: no words whatever the tokens say.
  EXPECT_TRUE(chunk_words(ChunkResult{{"\u2581a", "\u2581b"}, std::nullopt, std::nullopt}, 0, 16000).empty());
  // A lone word mark with nothing after it makes no word; a first token
  // without a mark still opens one; a space also opens a word.
  const ChunkResult r{{"lo", "\u2581", "\u2581 \u2581x", " y", "z"}, std::vector<double>{0.0, 0.1, 0.2, 0.3, 0.4},
                      std::nullopt};
  EXPECT_EQ(chunk_words(r, 0, 16000), (std::vector<Word>{word("lo", 0, 100), word("x", 200, 300), word("yz", 300, 480)}));
  // Surplus timestamps or tokens are ignored.
  EXPECT_EQ(chunk_words(ChunkResult{{"\u2581a"}, std::vector<double>{0.0, 0.5}, std::nullopt}, 0, 16000),
            (std::vector<Word>{word("a", 0, 500)}));
  EXPECT_EQ(chunk_words(ChunkResult{{"\u2581a", "\u2581b"}, std::vector<double>{0.0}, std::nullopt}, 0, 16000),
            (std::vector<Word>{word("a", 0, 80)}));
}

TEST(RecognizerLoading, MissingFilesAreNamedInOrder) {
  testing::TempDir dir;
  const auto folder = dir.path();
  auto missing = [&](const char* file) { return fmt::format("model file {} is missing", (folder / file).string()); };
  EXPECT_EQ(Asr::load(folder, 1, 0.5f).error().message, missing("tokens.txt"));
  write_text(folder / "tokens.txt", "\u2581a 0\n<blk> 1\n");
  EXPECT_EQ(Asr::load(folder, 1, 0.5f).error().message, missing("encoder.int8.onnx"));
  // The vocabulary is written before the networks are looked for, and kept.
  EXPECT_EQ(file_text(folder / "bpe.vocab"), "\u2581a\t0\n");
  EXPECT_FALSE(std::filesystem::exists(folder / "bpe.vocab.tmp"));
  write_text(folder / "encoder.int8.onnx", "");
  write_text(folder / "joiner.int8.onnx", "");
  EXPECT_EQ(Asr::load(folder, 1, 0.5f).error().message, missing("decoder.int8.onnx"));
}

TEST(RecognizerLoading, ExistingVocabularyIsNeverRewritten) {
  testing::TempDir dir;
  write_text(dir.path() / "tokens.txt", "\u2581a 0\n");
  write_text(dir.path() / "bpe.vocab", "mine\t1\n");
  EXPECT_FALSE(Asr::load(dir.path(), 1, 0.5f));
  EXPECT_EQ(file_text(dir.path() / "bpe.vocab"), "mine\t1\n");
}

TEST(RecognizerLoading, TokensThatAreNotUtf8CannotBeRead) {
  testing::TempDir dir;
  write_text(dir.path() / "tokens.txt", "\xff\xfe 0\n");
  auto loaded = Asr::load(dir.path(), 1, 0.5f);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message, fmt::format("cannot read {}", (dir.path() / "tokens.txt").string()));
  EXPECT_EQ(loaded.error().causes.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "bpe.vocab"));
}

}  // namespace
}  // namespace corvane_engine::asr
