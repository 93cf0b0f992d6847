#include "pipeline/speakers/keys.hpp"

#include <gtest/gtest.h>

namespace qarn_core::pipeline::speakers {
namespace {

using repo::TrackKind;

TEST(SpeakerKeys, TrackKeysBelongToTheirTrackOnly) {
  EXPECT_EQ(track_key(TrackKind::Mic, 0), "mic:0");
  EXPECT_EQ(track_key(TrackKind::System, 12), "sys:12");
  EXPECT_EQ(track_key(TrackKind::Mixed, 3), "mix:3");
  EXPECT_EQ(key_number("mic:0", TrackKind::Mic), 0u);
  EXPECT_EQ(key_number("sys:12", TrackKind::System), 12u);
  EXPECT_EQ(key_number("mix:4294967295", TrackKind::Mixed), 4294967295u);
  EXPECT_FALSE(belongs_to("sys:12", TrackKind::Mic));
  EXPECT_FALSE(belongs_to("mic:0", TrackKind::Mixed));
  for (std::string_view refused :
       {"mic:", "mic:x", "mic:-1", "mic:+1", "mic:4294967296", "mic:01", "mic:1a", "mic0", "you", "others", "unknown", ""})
    EXPECT_FALSE(belongs_to(refused, TrackKind::Mic)) << refused;
}

TEST(SpeakerKeys, DefaultKeysNameTheTrack) {
  EXPECT_EQ(default_key(TrackKind::Mic), "you");
  EXPECT_EQ(default_key(TrackKind::System), "others");
  EXPECT_EQ(default_key(TrackKind::Mixed), "unknown");
}

}  // namespace
}  // namespace qarn_core::pipeline::speakers
