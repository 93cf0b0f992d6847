#include <gtest/gtest.h>

#include <cstdlib>

#include "corvane_engine/diar.hpp"
#include "speech_fixtures.hpp"

namespace corvane_engine::diar {
namespace {

using qarn_engine_proto::DiarTurn;

TEST(DiarizationTurns, SortedAndRenumberedByFirstAppearance) {
  EXPECT_EQ(to_turns({{2.0f, 3.5f, 7}, {0.5f, 1.0f, 3}, {1.0f, 2.0f, 7}}, 10000),
            (std::vector<DiarTurn>{{500, 1000, 0}, {1000, 2000, 1}, {2000, 3500, 1}}));
  // Equal times keep the toolkit's order, and so their numbering.
  EXPECT_EQ(to_turns({{1.0f, 2.0f, 4}, {1.0f, 2.0f, 2}, {0.0f, 0.5f, 2}}, 10000),
            (std::vector<DiarTurn>{{0, 500, 0}, {1000, 2000, 1}, {1000, 2000, 0}}));
}

TEST(DiarizationTurns, ClampedToTheFileAndEmptyOnesDropped) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(to_turns({{-0.2f, 0.4f, 1}}, 10000), (std::vector<DiarTurn>{{0, 400, 0}}));
  EXPECT_EQ(to_turns({{9.8f, 10.4f, 1}}, 10000), (std::vector<DiarTurn>{{9800, 10000, 0}}));
  EXPECT_TRUE(to_turns({{10.2f, 10.5f, 1}}, 10000).empty());
  EXPECT_TRUE(to_turns({{1.0f, 1.0004f, 1}}, 10000).empty()) << "start and end round to the same millisecond";
  EXPECT_TRUE(to_turns({{nan, 1.0f, 1}, {0.5f, inf, 1}, {-1.0f, 0.0f, 1}}, 10000).empty());
}

TEST(DiarizationTuning, PlainDecimalsBetweenZeroAndFiveElseTheDefault) {
  const struct {
    const char* text;
    float value;
  } cases[] = {{"0.9", 0.9f}, {" 0.9", 1.2f}, {"0.9 ", 1.2f}, {"abc", 1.2f}, {"-1", 1.2f}, {"7", 1.2f},
               {"inf", 1.2f}, {"nan", 1.2f}, {"", 1.2f},    {"5", 5.0f},    {"-0", 0.0f}, {"+1.5", 1.5f},
               {"2e-1", 0.2f}, {".5", 0.5f}, {"+-1", 1.2f},
               {"1e-50", 0.0f}, {"1e-40", 1e-40f}, {"1e50", 1.2f}, {"0x1p0", 1.2f}};
  for (const auto& c : cases) {
    setenv(kThresholdVar, c.text, 1);
    EXPECT_EQ(knob(kThresholdVar, kDefaultThreshold), c.value) << '"' << c.text << '"';
  }
  unsetenv(kThresholdVar);
  EXPECT_EQ(knob(kThresholdVar, kDefaultThreshold), 1.2f);
}

TEST(SpeakerBounds, FixedClustersAndSecondPasses) {
  using U = std::optional<std::uint32_t>;
  EXPECT_EQ(first_pass_clusters(2u, 2u), 2);
  EXPECT_EQ(first_pass_clusters(2u, U{}), -1);
  EXPECT_EQ(first_pass_clusters(1u, 3u), -1);
  EXPECT_EQ(first_pass_clusters(4000000000u, 4000000000u), 2147483647);

  EXPECT_EQ(recluster_target(5, U{}, 3u), U{3});
  EXPECT_EQ(recluster_target(1, 2u, U{}), U{2});
  EXPECT_EQ(recluster_target(0, 0u, U{}), U{}) << "a minimum of 0 never asks for a second pass";
  EXPECT_EQ(recluster_target(2, 2u, 3u), U{});
  EXPECT_EQ(recluster_target(3, U{}, U{}), U{});

  EXPECT_EQ(check_bounds(U{}, 0u).error().message, "max_speakers must be at least 1");
  EXPECT_EQ(check_bounds(3u, 2u).error().message, "min_speakers (3) is above max_speakers (2)");
  EXPECT_TRUE(check_bounds(0u, U{}));
  EXPECT_TRUE(check_bounds(2u, 2u));
}

TEST(DiarizerLoading, MissingModelFilesAreNamed) {
  testing::TempDir dir;
  const auto seg = dir.path() / "model.onnx";
  const auto emb = dir.path() / "nemo_en_titanet_large.onnx";
  EXPECT_EQ(Diarizer::load(seg, emb, 1).error().message, fmt::format("model file {} is missing", seg.string()));
  testing::write_text(seg, "");
  EXPECT_EQ(Diarizer::load(seg, emb, 1).error().message, fmt::format("model file {} is missing", emb.string()));
}

}  // namespace
}  // namespace corvane_engine::diar
