#include "pipeline/speakers/fold.hpp"

#include <gtest/gtest.h>

namespace qarn_core::pipeline::speakers::fold {
namespace {

using Ids = std::vector<std::uint32_t>;
using Turns = std::vector<DiarTurn>;

// Unit-free vectors whose cosine with kVoice is exact in f64.
const std::vector<float> kVoice{1, 0, 0, 0, 0};
const std::vector<float> kAt080{4, 3, 0, 0, 0};
const std::vector<float> kAt075{3, 2, 1, 1, 1};
const std::vector<float> kAt070{7, 7, 1, 1, 0};
const std::vector<float> kAt068{17, 16, 8, 4, 0};
const std::vector<float> kAt060{3, 4, 0, 0, 0};

std::vector<std::uint32_t> speakers_of(const Turns& turns) {
  Ids out;
  for (const auto& t : turns) out.push_back(t.speaker);
  return out;
}

TEST(FoldShort, VoiceJoinNeedsSimilarityAndMargin) {
  // Majors 1 and 2 (and 3 when given), short cluster 9 with kVoice.
  struct Case {
    const char* name;
    std::vector<std::vector<float>> majors;
    std::uint32_t speaker_of_short;
  } cases[] = {
      {"single candidate at exactly 0.7 joins", {kAt070}, 1},
      {"0.75 against 0.68 stays kept", {kAt075, kAt068}, 9},
      {"0.80 against 0.70 joins", {kAt070, kAt080}, 2},
      {"below 0.7 stays kept", {kAt068}, 9},
  };
  for (const auto& c : cases) {
    Turns turns{{60000, 61000, 9}};
    TalkMap talk;
    EmbeddingMap embeddings{{9, kVoice}};
    for (std::uint32_t i = 0; i < c.majors.size(); ++i) {
      const std::uint32_t id = i + 1;
      turns.push_back({i * 20000ull, i * 20000ull + 15000, id});
      talk[id] = 15000;
      embeddings[id] = c.majors[i];
    }
    const auto folded = fold_short(turns, talk, {}, embeddings);
    EXPECT_EQ(folded.turns[0].speaker, c.speaker_of_short) << c.name;
    EXPECT_EQ(folded.folded, c.speaker_of_short == 9 ? 0u : 1u) << c.name;
  }
}

TEST(FoldShort, MajorNeedsFifteenSecondsOfCleanTalk) {
  // Cluster 2 without a voice: with one major it folds into it, with two it is dropped.
  const Turns turns{{0, 16000, 1}, {20000, 36000, 3}, {40000, 41000, 2}, {50000, 50000, 2}};
  const auto one = fold_short(turns, {{1, 15000}, {3, 14999}, {2, 1000}}, {}, {});
  EXPECT_EQ(speakers_of(one.turns), (Ids{1, 1, 1, 1})) << "3 is short, 2 and its empty turn go to 1";
  EXPECT_EQ(one.folded, 2u);
  EXPECT_TRUE(one.dropped.empty());

  const auto two = fold_short(turns, {{1, 15000}, {3, 15000}, {2, 1000}}, {}, {});
  EXPECT_EQ(two.turns, turns);
  EXPECT_EQ(two.dropped, (Ids{2}));
  EXPECT_EQ(two.folded, 0u);
}

TEST(FoldShort, WithoutMajorsTheMostTalkativeCarriesTheTrack) {
  const Turns turns{{0, 3000, 4}, {3000, 9000, 5}, {9500, 9800, 6}, {20000, 21000, 7}, {22000, 22000, 8}};
  const auto folded = fold_short(turns, {}, {7, 7, 42}, {});
  EXPECT_EQ(folded.echoes, (Ids{7})) << "echo ids are deduplicated and limited to clusters that talk";
  EXPECT_EQ(speakers_of(folded.turns), (Ids{5, 5, 5, 7, 5}));
  EXPECT_EQ(folded.folded, 2u) << "clusters 4 and 6; cluster 8 never talks";
  EXPECT_TRUE(folded.dropped.empty());

  const Turns nothing{{5, 5, 1}};
  const auto empty = fold_short(nothing, {}, {}, {});
  EXPECT_EQ(empty.turns, nothing);
  EXPECT_EQ(empty.folded, 0u);
}

TEST(FoldShort, NearestMajorTurnBreaksTiesByStartThenTalkThenId) {
  // Majors 1 and 2 without voices; short 9 has a voice but no major has one, so it is kept.
  const Turns turns{{0, 1000, 1}, {3000, 4000, 2}, {2000, 2000, 9}, {5000, 6000, 8}};
  const auto folded = fold_short(turns, {{1, 20000}, {2, 20000}}, {}, {{9, kVoice}, {8, {}}});
  EXPECT_EQ(speakers_of(folded.turns), (Ids{1, 2, 9, 8})) << "8 has no usable voice and two majors: dropped";
  EXPECT_EQ(folded.dropped, (Ids{8}));

  // An empty turn of a cluster that never talks moves only when something folds.
  const auto quiet = fold_short({{0, 1000, 1}, {3000, 4000, 1}, {2000, 2000, 9}}, {{1, 20000}}, {}, {});
  EXPECT_EQ(speakers_of(quiet.turns), (Ids{1, 1, 9}));
  const auto moved = fold_short({{0, 1000, 1}, {2000, 2000, 9}, {5000, 5500, 4}}, {{1, 20000}}, {}, {});
  EXPECT_EQ(speakers_of(moved.turns), (Ids{1, 1, 1}));
}

TEST(BleedEcho, SixtyPercentOverSystemTalkIsAnEcho) {
  const std::vector<Span> system = talk_spans({{0, 3000, 0}, {3000, 6000, 1}, {50000, 50000, 2}});
  EXPECT_EQ(system, (std::vector<Span>{{0, 6000}}));
  const Turns mic{{0, 6000, 1}, {10000, 14000, 1}, {0, 5999, 2}, {10000, 14001, 2}, {0, 6000, 3}, {6000, 10000, 3}};
  EXPECT_EQ(bleed_echo(mic, {{3, 15000}}, system), (Ids{1})) << "2 has 5999 of 10000; 3 is a major";
  EXPECT_EQ(bleed_echo(mic, {}, {}), Ids{});
}

TEST(Settle, JoinsTheAnchorsVoice) {
  const std::vector<float> unlike{0, 1, 0, 0, 0};
  const std::vector<Major> majors{{kAt060, 29999, 5}, {kAt060, 30000, 6}, {unlike, 40000, 2}, {kVoice, 40000, 1}};
  EXPECT_EQ(settle(majors, true).join, (std::unordered_map<std::uint32_t, std::uint32_t>{{5, 1}}))
      << "1 and 2 tie on talk; the lower id anchors";
  EXPECT_TRUE(settle(majors, false).join.empty());

  const std::vector<Major> same{{kVoice, 20000, 3}, {kAt070, 25000, 4}, {{}, 90000, 8}};
  EXPECT_EQ(settle(same, false).join, (std::unordered_map<std::uint32_t, std::uint32_t>{{3, 4}}));
  const auto turns = apply_join({{0, 1, 3}, {1, 2, 8}}, settle(same, false));
  EXPECT_EQ(speakers_of(turns), (Ids{4, 8}));
  EXPECT_EQ(apply_join({{0, 1, 3}}, Settled{}), (Turns{{0, 1, 3}}));
}

}  // namespace
}  // namespace qarn_core::pipeline::speakers::fold
