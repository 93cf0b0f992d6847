// The conversation splitter of always-on listening: turns the stream of
// 30 ms frames and the speech gate's decisions into conversations. A
// conversation starts at the first speech (with up to 300 ms of the quiet
// before it), long pauses inside it are cut down to the second after speech
// and the 300 ms before speech resumes, and a pause as long as the split
// time ends it, kept or dropped for too little speech. Pure: the caller
// passes the frames' times (milliseconds of one monotonic clock) and carries
// out the actions.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <utility>
#include <variant>
#include <vector>

namespace qarn_detect::segmenter {

inline constexpr std::uint32_t kSampleRate = 16'000;

struct SegmenterConfig {
  // Quiet kept before speech starts or resumes.
  std::uint64_t pre_roll_ms = 300;
  // Quiet after speech that is still recorded.
  std::uint64_t tail_ms = 1'000;
  // Quiet after the last speech that ends a conversation.
  std::uint64_t split_ms = 180'000;
  // Speech a conversation needs to be kept.
  std::uint64_t min_speech_ms = 5'000;
  friend bool operator==(const SegmenterConfig&, const SegmenterConfig&) = default;
};

// One instruction to the caller, carried out in order.
struct SegAction {
  // A conversation begins at `start_ms` (pre-roll included).
  struct Start {
    std::uint64_t start_ms = 0;
    friend bool operator==(const Start&, const Start&) = default;
  };
  // Samples to append to the open conversation.
  struct Audio {
    std::vector<float> samples;
    friend bool operator==(const Audio&, const Audio&) = default;
  };
  // The open conversation is over and kept; `recorded_ms` is the length of
  // all the audio it was given.
  struct End {
    std::uint64_t start_ms = 0;
    std::uint64_t end_ms = 0;
    std::uint64_t speech_ms = 0;
    std::uint64_t recorded_ms = 0;
    friend bool operator==(const End&, const End&) = default;
  };
  // The open conversation is over and held too little speech.
  struct Discard {
    std::uint64_t start_ms = 0;
    friend bool operator==(const Discard&, const Discard&) = default;
  };
  std::variant<Start, Audio, End, Discard> value;
  friend bool operator==(const SegAction&, const SegAction&) = default;
};

// The length of n samples at 16 kHz, the remainder dropped.
constexpr std::uint64_t frame_ms(std::size_t samples) { return samples * 1'000 / kSampleRate; }

class Segmenter {
 public:
  explicit Segmenter(SegmenterConfig config) : config_(config) {}

  // One frame that starts at `t_ms`, with the gate's decision.
  std::vector<SegAction> push(std::uint64_t t_ms, std::span<const float> samples, bool speech);
  // Ends the open conversation at `now_ms` at the latest; empties the
  // pre-roll. Gives nothing when no conversation is open.
  std::vector<SegAction> flush(std::uint64_t now_ms);

  const SegmenterConfig& config() const { return config_; }
  bool is_open() const { return open_; }
  std::uint64_t recorded_ms() const { return recorded_ms_; }
  std::uint64_t speech_ms() const { return speech_ms_; }
  std::uint64_t buffered_ms() const { return buffered_ms_; }

 private:
  struct Queued {
    std::uint64_t start_ms = 0;
    std::vector<float> samples;
  };

  SegAction close(std::uint64_t end_ms);
  void clear_queue();
  bool queue_ends_at(std::uint64_t t_ms) const;

  SegmenterConfig config_;
  bool open_ = false;
  std::uint64_t start_ms_ = 0;
  std::uint64_t last_speech_end_ms_ = 0;
  std::uint64_t end_ms_ = 0;
  std::uint64_t speech_ms_ = 0;
  std::uint64_t recorded_ms_ = 0;
  std::deque<Queued> queue_;
  std::uint64_t buffered_ms_ = 0;
};

}  // namespace qarn_detect::segmenter
