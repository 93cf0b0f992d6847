#include <gtest/gtest.h>

#include <cmath>

#include "corvane_engine/embed.hpp"
#include "speech_fixtures.hpp"

namespace corvane_engine::embed {
namespace {

using Spans = std::vector<qarn_engine_proto::SpanMs>;

TEST(EmbeddingRanges, MergedSortedAndCutAtTheEnd) {
  const struct {
    Spans spans;
    std::uint64_t total;
    std::vector<Range> ranges;
  } cases[] = {
      {{{1000, 2000}, {1500, 3000}}, 160000, {{16000, 48000}}},
      {{{1000, 2000}, {2000, 3000}}, 160000, {{16000, 48000}}},
      {{{2001, 3000}, {1000, 2000}}, 160000, {{16000, 32000}, {32016, 48000}}},
      {{{11000, 12000}}, 160000, {}},
      {{{9000, 12000}}, 160000, {{144000, 160000}}},
      {{{0, UINT64_MAX}}, 160000, {{0, 160000}}},
  };
  for (const auto& c : cases) EXPECT_EQ(ranges(c.spans, c.total, 16000), c.ranges);
  const std::vector<float> samples = {0, 1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(gather(samples, {{1, 3}, {5, 6}}), (std::vector<float>{1, 2, 5}));
}

TEST(EmbeddingPasses, EqualPassesWithinTheModelLimit) {
  EXPECT_EQ(passes(kPassLimit), (std::vector<Range>{{0, kPassLimit}}));
  EXPECT_EQ(passes(0), (std::vector<Range>{{0, 0}}));
  EXPECT_EQ(passes(kPassLimit + 1), (std::vector<Range>{{0, 960000}, {960000, kPassLimit + 1}}));
  const std::size_t len = 2 * kPassLimit + 5;
  const auto three = passes(len);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three.front().start, 0u);
  EXPECT_EQ(three.back().end, len);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto size = three[i].end - three[i].start;
    EXPECT_LE(size, kPassLimit);
    EXPECT_LE(std::max(size, three[0].end - three[0].start) - std::min(size, three[0].end - three[0].start), 1u);
    if (i > 0) {
      EXPECT_EQ(three[i].start, three[i - 1].end);
    }
  }
}

TEST(EmbeddingPooling, WeightsEachPassByItsLength) {
  auto pooled = pool({{{1.0f, 0.0f}, 1}, {{0.0f, 1.0f}, 3}});
  ASSERT_TRUE(pooled);
  EXPECT_NEAR((*pooled)[0], 1.0 / std::sqrt(10.0), 1e-6);
  EXPECT_NEAR((*pooled)[1], 3.0 / std::sqrt(10.0), 1e-6);
  EXPECT_EQ(pool({{{1.0f, 0.0f}, 1}, {{1.0f}, 1}}).error().message, "speaker passes have different lengths");
  EXPECT_EQ(pool({}).error().message, "no speaker passes to pool");
  EXPECT_EQ(pool({{{1.0f, 0.0f}, 1}, {{-1.0f, 0.0f}, 1}}).error().message,
            "the speaker model returned an unusable embedding");
}

TEST(EmbeddingPooling, UnitLengthRefusesUnusableVectors) {
  auto unit = unit_length(std::vector<float>{3.0f, 4.0f});
  ASSERT_TRUE(unit);
  EXPECT_EQ(*unit, (std::vector<float>{0.6f, 0.8f}));
  for (const auto& bad : std::vector<std::vector<float>>{{}, {0.0f, 0.0f}, {std::nanf(""), 1.0f}, {INFINITY}})
    EXPECT_EQ(unit_length(bad).error().message, "the speaker model returned an unusable embedding");
}

TEST(EmbedderLoading, RefusesAMissingModelAndOneOfAnotherDimension) {
  testing::TempDir dir;
  const auto model = dir.path() / "speaker-embedding.onnx";
  EXPECT_EQ(Embedder::load(model, 1).error().message, fmt::format("model file {} is missing", model.string()));
  const auto generated = testing::generate_synth_models(dir.path(), "--only emb --emb-dim 256");
  ASSERT_TRUE(generated) << generated.error();
  EXPECT_EQ(Embedder::load(model, 1).error().message, "the speaker model gives 256-d embeddings, expected 192");
}

}  // namespace
}  // namespace corvane_engine::embed
