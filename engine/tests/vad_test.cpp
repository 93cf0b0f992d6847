#include <gtest/gtest.h>

#include "corvane_engine/vad.hpp"
#include "test_paths.hpp"

namespace corvane_engine::vad {
namespace {

constexpr std::uint32_t kRate = 16000;
constexpr std::uint64_t s(double seconds) { return static_cast<std::uint64_t>(seconds * kRate + 0.5); }

TEST(ChunkPlan, FollowsTheWorkedExamples) {
  const struct {
    const char* what;
    std::vector<Span> spans;
    std::uint64_t total;
    std::vector<Chunk> chunks;
  } cases[] = {
      {"one short span gets 0.3 s on each side", {{16000, 17600}}, s(10), {{11200, 22400}}},
      {"candidates that fit in 30 s merge", {{0, s(10)}, {s(12), s(25)}}, s(100), {{0, s(25.3)}}},
      {"a gap and too long together: two chunks", {{0, s(20)}, {s(22), s(40)}}, s(100), {{0, s(20.3)}, {s(21.7), s(40.3)}}},
      {"an overlapping candidate that does not fit keeps only its rest",
       {{0, s(20)}, {s(20.2), s(35)}},
       s(100),
       {{0, s(20.3)}, {s(20.3), s(35.3)}}},
      {"a long span is split into equal pieces",
       {{0, s(70)}},
       s(100),
       {{0, 374934}, {374934, 749868}, {749868, s(70.3)}}},
      {"a span past the end is cut and one after it dropped", {{150000, 200000}, {160000, 170000}}, 160000, {{145200, 160000}}},
      {"a candidate inside the last chunk is dropped", {{0, s(20)}, {s(5), s(6)}, {s(8), s(40)}}, s(100),
       {{0, s(20.3)}, {s(20.3), s(40.3)}}},
      {"nothing to plan", {}, s(10), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(plan(c.spans, c.total, kRate), c.chunks) << c.what;
}

TEST(ChunkPlan, ChunksNeverExceedThirtySecondsAndTileTheirSpan) {
  const auto chunks = plan({{0, s(95)}}, s(100), kRate);
  ASSERT_EQ(chunks.size(), 4u);
  EXPECT_EQ(chunks.front().start, 0u);
  EXPECT_EQ(chunks.back().end, s(95.3));
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    EXPECT_LE(chunks[i].end - chunks[i].start, s(30));
    if (i > 0) {
      EXPECT_EQ(chunks[i].start, chunks[i - 1].end);
    }
  }
}

TEST(SpeechSpans, MillisecondsSortedAndMerged) {
  using Pairs = std::vector<qarn_engine_proto::SpanMs>;
  EXPECT_EQ(spans_ms({{16000, 32000}, {32000, 48000}}, 160000, kRate), (Pairs{{1000, 3000}}));
  EXPECT_EQ(spans_ms({{48000, 64000}, {0, 8}, {16000, 32000}, {20000, 24000}}, 160000, kRate),
            (Pairs{{1000, 2000}, {3000, 4000}}))
      << "spans shorter than a millisecond vanish";
  EXPECT_EQ(spans_ms({{150000, 170000}, {170000, 180000}}, 160000, kRate), (Pairs{{9375, 10000}}));
}

std::vector<float> run_detect(std::size_t n, std::vector<Span>* spans = nullptr) {
  std::vector<float> reports;
  const std::vector<float> zeros(n, 0.0f);
  auto found = detect(qarn_test::from_test_program(QARN_SILERO_VAD_MODEL), zeros, [&](float f) { reports.push_back(f); });
  EXPECT_TRUE(found.has_value());
  if (spans && found) *spans = *found;
  return reports;
}

TEST(SpeechDetection, ReportsProgressAboutEveryTwentiethEndingWithOne) {
  std::vector<Span> spans;
  EXPECT_EQ(run_detect(0, &spans), std::vector<float>{1.0f});
  EXPECT_TRUE(spans.empty());
  EXPECT_EQ(run_detect(1000), (std::vector<float>{0.512f, 1.0f}));
  const auto reports = run_detect(16000 * 10, &spans);
  EXPECT_TRUE(spans.empty()) << "silence has no speech";
  ASSERT_GE(reports.size(), 19u);
  EXPECT_LE(reports.size(), 21u);
  EXPECT_EQ(reports.back(), 1.0f);
  EXPECT_EQ(std::count(reports.begin(), reports.end(), 1.0f), 1);
  EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
}

}  // namespace
}  // namespace corvane_engine::vad
