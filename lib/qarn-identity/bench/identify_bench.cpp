// One meeting's identification against a large gallery: 10 clusters, 500
// owners with 20 samples of 192 values each. Built, scored and assigned in
// one pass, as speaker staging does it; it should stay under 100 ms.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "qarn_identity/assign.hpp"
#include "qarn_identity/gallery.hpp"
#include "qarn_identity/score.hpp"

namespace {

constexpr std::size_t kOwners = 500;
constexpr std::size_t kSamplesPerOwner = 20;
constexpr std::size_t kDims = 192;
constexpr std::size_t kClusters = 10;

std::vector<float> jitter(const std::vector<float>& voice, float amount, std::mt19937& random) {
  std::normal_distribution<float> noise(0.0f, amount);
  std::vector<float> out(voice);
  for (auto& x : out) x += noise(random);
  return out;
}

struct Meeting {
  std::vector<qarn_identity::gallery::GallerySample> samples;
  std::vector<qarn_identity::assign::ClusterInput> clusters;
};

// Each owner has a voice; their samples are that voice with some noise, a
// quarter heard on the system track. The clusters are voices of the first
// owners plus some strangers.
Meeting make_meeting() {
  using namespace qarn_identity;
  std::mt19937 random(7);
  std::normal_distribution<float> unit(0.0f, 1.0f);
  Meeting m;
  std::vector<std::vector<float>> voices(kOwners + kClusters, std::vector<float>(kDims));
  for (auto& v : voices)
    for (auto& x : v) x = unit(random);
  for (std::size_t o = 0; o < kOwners; ++o) {
    const auto owner = o % 5 == 0 ? OwnerRef::identity("id" + std::to_string(o), unknown_label(o))
                                  : OwnerRef::person(PersonId{"p" + std::to_string(o)});
    for (std::size_t s = 0; s < kSamplesPerOwner; ++s) {
      gallery::GallerySample sample{.id = "s" + std::to_string(o) + "-" + std::to_string(s),
                                    .embedding = jitter(voices[o], 0.5f, random),
                                    .owner = owner};
      sample.created_at = static_cast<std::int64_t>(s);
      sample.weight = s < 3 ? 1.0f : 0.5f;
      sample.channel = s % 4 == 0 ? Channel::System : Channel::Mic;
      m.samples.push_back(std::move(sample));
    }
  }
  for (std::size_t c = 0; c < kClusters; ++c) {
    const std::size_t voice = c % 2 == 0 ? c : kOwners + c;
    m.clusters.push_back({"mic:" + std::to_string(c), jitter(voices[voice], 0.4f, random), 60000, Channel::Mic});
  }
  return m;
}

void IdentifyMeeting(benchmark::State& state) {
  const Meeting meeting = make_meeting();
  qarn_identity::score::Hints hints;
  hints.owner = qarn_identity::PersonId{"p1"};
  for (auto _ : state) {
    auto gallery = qarn_identity::gallery::Gallery::from_samples(meeting.samples);
    auto assignments = qarn_identity::assign::assign(meeting.clusters, gallery, hints);
    benchmark::DoNotOptimize(assignments);
  }
}
BENCHMARK(IdentifyMeeting)->Unit(benchmark::kMillisecond);

}  // namespace
