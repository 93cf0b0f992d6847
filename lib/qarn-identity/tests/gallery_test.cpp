#include "qarn_identity/gallery.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "qarn_identity/similarity.hpp"

namespace qarn_identity::gallery {
namespace {

OwnerRef person(const char* id) { return OwnerRef::person(PersonId{id}); }

// Samples of one owner made in order: each one a millisecond newer.
struct SampleMaker {
  OwnerRef owner = person("p1");
  std::int64_t clock = 1000;
  int next_id = 0;

  GallerySample operator()(std::vector<float> embedding, Channel channel = Channel::Mic, float weight = 1.0f) {
    GallerySample s{.id = "s" + std::to_string(next_id++), .embedding = std::move(embedding), .owner = owner};
    s.created_at = clock++;
    s.weight = weight;
    s.channel = channel;
    return s;
  }
};

std::vector<float> basis(std::size_t dims, std::size_t axis) {
  std::vector<float> v(dims, 0.0f);
  v[axis] = 1.0f;
  return v;
}

std::vector<std::uint64_t> counts_of(const std::vector<Variant>& variants) {
  std::vector<std::uint64_t> counts;
  for (const auto& v : variants) counts.push_back(v.count);
  return counts;
}

TEST(GalleryVariants, SameChannelSamplesJoinFromExactlyTheJoinSimilarity) {
  struct Case {
    double similarity;
    std::size_t variants;
  } cases[] = {{0.72, 1}, {0.7199, 2}};
  for (const auto& c : cases) {
    const std::vector<float> second{static_cast<float>(c.similarity),
                                    static_cast<float>(std::sqrt(1 - c.similarity * c.similarity))};
    ASSERT_EQ(cosine(normalized(second), std::vector<float>{1, 0}), static_cast<float>(c.similarity));
    SampleMaker sample;
    const auto variants = build_variants(std::vector{sample({1, 0}), sample(second)});
    EXPECT_EQ(variants.size(), c.variants) << c.similarity;
  }
}

TEST(GalleryVariants, ChannelsNeverShareAVariant) {
  SampleMaker sample;
  const auto variants =
      build_variants(std::vector{sample({1, 2, 3}), sample({1, 2, 3}, Channel::System), sample({1, 2, 3})});
  ASSERT_EQ(variants.size(), 2u);
  EXPECT_EQ(variants[0].channel, Channel::Mic);
  EXPECT_EQ(variants[0].count, 2u);
  EXPECT_FLOAT_EQ(variants[0].weight, 2.0f);
  EXPECT_EQ(variants[1].channel, Channel::System);
}

TEST(GalleryVariants, CapsAtFourByMergingTheClosestPairFirst) {
  SampleMaker sample;
  std::vector<GallerySample> nine;
  for (std::size_t axis = 0; axis < 9; ++axis) nine.push_back(sample(basis(9, axis)));
  const auto capped = build_variants(nine);
  ASSERT_EQ(capped.size(), 4u);
  std::uint64_t total = 0;
  for (const auto& v : capped) total += v.count;
  EXPECT_EQ(total, 9u);

  // Five voices where only the last two are alike (cosine 0.707, too far to
  // join): they are the pair merged, the later into the earlier.
  SampleMaker other;
  std::vector<float> near_fourth = basis(5, 3);
  near_fourth[4] = 1.0f;
  const auto merged = build_variants(std::vector{other(basis(5, 0)), other(basis(5, 1)), other(basis(5, 2)),
                                                 other(basis(5, 3)), other(near_fourth)});
  EXPECT_EQ(counts_of(merged), (std::vector<std::uint64_t>{1, 1, 1, 2}));
}

TEST(GalleryVariants, HeavierSamplesSeedAndOddLengthsAreIgnored) {
  SampleMaker sample;
  // The confirmed (heavier) sample is newer but fixes the dimension at 3.
  const auto variants = build_variants(std::vector{sample({1, 0}, Channel::Mic, 0.5f), sample({0, 0, 1})});
  ASSERT_EQ(variants.size(), 1u);
  EXPECT_EQ(variants[0].centroid, (std::vector<float>{0, 0, 1}));
  EXPECT_EQ(variants[0].count, 1u);
}

TEST(GalleryBuild, OwnersWithNoUsableSampleAreAbsent) {
  const float nan = std::nanf("");
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::vector<float> embedding;
    float weight;
  } cases[] = {
      {"zero weight", {1, 2}, 0.0f},         {"negative weight", {1, 2}, -1.0f}, {"NaN weight", {1, 2}, nan},
      {"infinite weight", {1, 2}, inf},      {"zero vector", {0, 0}, 1.0f},      {"NaN in the vector", {nan, 1}, 1.0f},
      {"empty embedding", {}, 1.0f},
  };
  for (const auto& c : cases) {
    SampleMaker sample;
    const auto gallery = Gallery::from_samples({sample(c.embedding, Channel::Mic, c.weight)});
    EXPECT_TRUE(gallery.variants.empty()) << c.name;
    EXPECT_EQ(gallery.samples.size(), 1u) << c.name;
    EXPECT_TRUE(gallery.score(std::vector<float>{1, 2}, Channel::Mic).empty()) << c.name;
  }
  // A subnormal weight still counts.
  SampleMaker sample;
  EXPECT_EQ(Gallery::from_samples({sample({1, 2}, Channel::Mic, std::numeric_limits<float>::denorm_min())})
                .variants.size(),
            1u);
}

TEST(GalleryScore, SingleSampleVariantLosesAndOwnChannelIsPreferred) {
  SampleMaker sample;
  auto only = sample({0.3f, -1.0f, 2.0f});
  only.source = SampleSource::Confirmed;
  const auto gallery = Gallery::from_samples({only});
  const std::vector<float> same{0.3f, -1.0f, 2.0f};

  const auto on_mic = gallery.score(same, Channel::Mic);
  ASSERT_EQ(on_mic.size(), 1u);
  EXPECT_FLOAT_EQ(on_mic[0].score, 0.97f);
  EXPECT_TRUE(on_mic[0].same_channel);
  const auto on_system = gallery.score(same, Channel::System);
  EXPECT_FLOAT_EQ(on_system[0].score, 0.97f);
  EXPECT_FALSE(on_system[0].same_channel);
  // Another length scores 0 before the penalty.
  EXPECT_FLOAT_EQ(gallery.score(std::vector<float>{1, 2}, Channel::Mic)[0].score, -0.03f);

  // The system variant matches perfectly, but a mic cluster is judged by the
  // owner's mic variant alone.
  SampleMaker two;
  const auto split =
      Gallery::from_samples({two({1, 0}), two({1, 0}), two({0, 1}, Channel::System), two({0, 1}, Channel::System)});
  const auto scored = split.score(std::vector<float>{0, 1}, Channel::Mic);
  EXPECT_FLOAT_EQ(scored[0].score, 0.0f);
  EXPECT_TRUE(scored[0].same_channel);
}

TEST(GalleryScore, EqualScoresPutPeopleFirstThenIds) {
  const std::vector<OwnerRef> owners{OwnerRef::identity("a", "Unknown-0001"), person("p2"), person("p10")};
  std::vector<GallerySample> samples;
  for (const auto& owner : owners) {
    SampleMaker sample{.owner = owner, .clock = 5, .next_id = static_cast<int>(samples.size())};
    samples.push_back(sample({1, 1}));
  }
  const auto gallery = Gallery::from_samples(samples);
  std::vector<std::string> order;
  for (const auto& c : gallery.score(std::vector<float>{1, 1}, Channel::Mic)) order.push_back(c.owner.id());
  EXPECT_EQ(order, (std::vector<std::string>{"p10", "p2", "a"}));
  // Samples are kept by owner, then age, then id.
  EXPECT_EQ(gallery.samples.front().owner.id(), "p10");
  EXPECT_EQ(gallery.samples.back().owner.id(), "a");
}

}  // namespace
}  // namespace qarn_identity::gallery
