// Voice embeddings for tests: 192 values of unit length, made from a seed so
// that a test and the files it writes agree without storing vectors. Voices
// of two seeds are nearly unrelated (cosine near 0, rarely beyond 0.25, far
// below the 0.7 at which the speaker stage takes two voices for one);
// close_voice is another take of the same voice (cosine 0.95).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

namespace qarn_test {

inline constexpr std::size_t kVoiceDims = 192;

namespace voice_detail {

// splitmix64, written out so that every standard library gives the same
// values (the standard distributions are not specified bit for bit).
inline std::uint64_t next_bits(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// `count` values drawn evenly from [-1, 1).
inline std::vector<double> draw(std::uint64_t seed, std::size_t count) {
  std::vector<double> out(count);
  for (auto& v : out) v = static_cast<double>(next_bits(seed) >> 11) / 0x1p52 - 1.0;
  return out;
}

inline std::vector<float> unit_floats(const std::vector<double>& v) {
  const double norm = std::sqrt(std::inner_product(v.begin(), v.end(), v.begin(), 0.0));
  std::vector<float> out;
  out.reserve(v.size());
  for (double x : v) out.push_back(static_cast<float>(x / norm));
  return out;
}

}  // namespace voice_detail

// The voice of `seed`: unit length, the same on every machine.
inline std::vector<float> voice_from_seed(std::uint64_t seed) {
  return voice_detail::unit_floats(voice_detail::draw(seed, kVoiceDims));
}

// A unit voice at cosine 0.95 to `voice` (which must have unit length):
// `voice` turned towards a direction of `seed`'s drawn at right angles to it,
// so different seeds give different takes of the same speaker.
inline std::vector<float> close_voice(const std::vector<float>& voice, std::uint64_t seed = 1) {
  constexpr double kCosine = 0.95;
  auto aside = voice_detail::draw(seed ^ 0x5eed5eed5eed5eedull, voice.size());
  double along = 0;
  for (std::size_t i = 0; i < aside.size(); ++i) along += aside[i] * voice[i];
  for (std::size_t i = 0; i < aside.size(); ++i) aside[i] -= along * voice[i];
  const double norm = std::sqrt(std::inner_product(aside.begin(), aside.end(), aside.begin(), 0.0));
  const double sine = std::sqrt(1 - kCosine * kCosine);
  std::vector<double> out(voice.size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = kCosine * voice[i] + sine * aside[i] / norm;
  return voice_detail::unit_floats(out);
}

}  // namespace qarn_test
