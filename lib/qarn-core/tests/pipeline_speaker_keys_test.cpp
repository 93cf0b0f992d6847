#include "pipeline/speakers/keys.hpp"

#include <gtest/gtest.h>

namespace qarn_core::pipeline::speakers {
namespace {

using repo::TrackKind;

TEST(SpeakerKeys, TrackKeysBelongToTheirTrackOnly) {
  EXPECT_EQ(track_key(TrackKind::Mic, 0), "mic:0");
  EXPECT_EQ(track_key(TrackKind::System, 12), "sys:12");
  EXPECT_EQ(track_key(TrackKind::Mixed, 3), "mix:3");
  EXPECT_FALSE(belongs_to("sys:12", TrackKind::Mic));
  EXPECT_FALSE(belongs_to("mic:0", TrackKind::Mixed));
}

TEST(SpeakerKeys, NumbersReadAsAnUnsignedDecimal) {
  struct Case {
    std::string_view key;
    TrackKind kind;
    std::optional<std::uint32_t> number;
  } cases[] = {
      {"mic:0", TrackKind::Mic, 0u},
      {"mic:7", TrackKind::Mic, 7u},
      {"mic:+7", TrackKind::Mic, 7u},
      {"mic:07", TrackKind::Mic, 7u},
      {"mic:+007", TrackKind::Mic, 7u},
      {"sys:12", TrackKind::System, 12u},
      {"mix:4294967295", TrackKind::Mixed, 4294967295u},
      {"mic:", TrackKind::Mic, std::nullopt},
      {"mic:+", TrackKind::Mic, std::nullopt},
      {"mic:++7", TrackKind::Mic, std::nullopt},
      {"mic:-1", TrackKind::Mic, std::nullopt},
      {"mic:-0", TrackKind::Mic, std::nullopt},
      {"mic: 7", TrackKind::Mic, std::nullopt},
      {"mic:x", TrackKind::Mic, std::nullopt},
      {"mic:7a", TrackKind::Mic, std::nullopt},
      {"mic:4294967296", TrackKind::Mic, std::nullopt},
      {"mix:7", TrackKind::Mic, std::nullopt},
      {"mic7", TrackKind::Mic, std::nullopt},
      {"mic", TrackKind::Mic, std::nullopt},
      {"you", TrackKind::Mic, std::nullopt},
      {"others", TrackKind::System, std::nullopt},
      {"unknown", TrackKind::Mixed, std::nullopt},
      {"", TrackKind::Mic, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(key_number(c.key, c.kind), c.number) << c.key;
}

TEST(SpeakerKeys, DefaultKeysNameTheTrack) {
  EXPECT_EQ(default_key(TrackKind::Mic), "you");
  EXPECT_EQ(default_key(TrackKind::System), "others");
  EXPECT_EQ(default_key(TrackKind::Mixed), "unknown");
}

}  // namespace
}  // namespace qarn_core::pipeline::speakers
