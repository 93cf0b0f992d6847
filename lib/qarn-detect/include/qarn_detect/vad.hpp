// The speech gate of always-on listening: says for each 30 ms frame whether
// someone speaks, by the frame's level against a noise floor that follows the
// room. Pure: no clock, no input or output; the always-on engine owns one and
// replaces it with a new one to reset it.
#pragma once

#include <cstdint>
#include <span>

namespace qarn_detect::vad {

// Levels in decibels relative to full scale.
struct EnergyVad {
  // How far above the floor a frame must be to count as speech.
  float margin_db = 9.0F;
  // The threshold never lies below this level.
  float min_db = -50.0F;
  // Frames still counted as speech after the last loud one (210 ms).
  std::uint32_t hangover_frames = 7;
  // Floor adaptation rates: a quiet frame at or above the floor, a loud
  // frame, a frame below the floor.
  float rise_quiet = 0.02F;
  float rise_speech = 0.01F;
  float fall = 0.5F;
  float floor_db = -60.0F;
  float last_db = -100.0F;
  std::uint32_t hang_left = 0;

  // Whether the frame (16 kHz mono, -1..1) counts as speech; moves the floor.
  bool push(std::span<const float> frame);
};

// The frame's level: -100 for silence or an empty frame, never below -100.
float level_db(std::span<const float> frame);

}  // namespace qarn_detect::vad
