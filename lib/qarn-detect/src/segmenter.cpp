#include "qarn_detect/segmenter.hpp"

#include <algorithm>

#include "qarn_detect/rules.hpp"

namespace qarn_detect {

namespace rules {

segmenter::SegmenterConfig AlwaysOnSettings::segmenter_config() const {
  return segmenter::SegmenterConfig{
      .pre_roll_ms = 300,
      .tail_ms = 1'000,
      .split_ms = static_cast<std::uint64_t>(std::max<std::uint32_t>(split_after_min, 1)) * 60'000,
      .min_speech_ms = static_cast<std::uint64_t>(min_speech_s) * 1'000,
  };
}

}  // namespace rules

namespace segmenter {
namespace {

std::uint64_t since(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

}  // namespace

bool Segmenter::queue_ends_at(std::uint64_t t_ms) const {
  return !queue_.empty() && queue_.back().start_ms + frame_ms(queue_.back().samples.size()) == t_ms;
}

void Segmenter::clear_queue() {
  queue_.clear();
  buffered_ms_ = 0;
}

SegAction Segmenter::close(std::uint64_t end_ms) {
  open_ = false;
  if (speech_ms_ < config_.min_speech_ms) return SegAction{SegAction::Discard{.start_ms = start_ms_}};
  return SegAction{SegAction::End{.start_ms = start_ms_,
                                  .end_ms = std::max(start_ms_, end_ms),
                                  .speech_ms = speech_ms_,
                                  .recorded_ms = recorded_ms_}};
}

std::vector<SegAction> Segmenter::push(std::uint64_t t_ms, std::span<const float> samples, bool speech) {
  std::vector<SegAction> actions;
  const std::uint64_t d = frame_ms(samples.size());
  const std::uint64_t e = t_ms + d;
  if (open_ && since(speech ? t_ms : e, last_speech_end_ms_) >= config_.split_ms) actions.push_back(close(end_ms_));

  if (speech) {
    // Only quiet that runs right up to this frame joins it as pre-roll.
    std::vector<float> audio;
    std::uint64_t pre_roll = 0;
    if (queue_ends_at(t_ms)) {
      for (const Queued& frame : queue_) {
        audio.insert(audio.end(), frame.samples.begin(), frame.samples.end());
        pre_roll += frame_ms(frame.samples.size());
      }
    }
    clear_queue();
    if (!open_) {
      start_ms_ = t_ms - std::min(pre_roll, t_ms);
      actions.push_back(SegAction{SegAction::Start{.start_ms = start_ms_}});
      open_ = true;
      speech_ms_ = 0;
      recorded_ms_ = 0;
    }
    speech_ms_ += d;
    recorded_ms_ += pre_roll + d;
    last_speech_end_ms_ = e;
    end_ms_ = e;
    audio.insert(audio.end(), samples.begin(), samples.end());
    actions.push_back(SegAction{SegAction::Audio{.samples = std::move(audio)}});
    return actions;
  }

  if (open_ && since(e, last_speech_end_ms_) <= config_.tail_ms) {
    recorded_ms_ += d;
    end_ms_ = e;
    actions.push_back(SegAction{SegAction::Audio{.samples = std::vector<float>(samples.begin(), samples.end())}});
    return actions;
  }

  if (!queue_.empty() && !queue_ends_at(t_ms)) clear_queue();
  queue_.push_back(Queued{.start_ms = t_ms, .samples = std::vector<float>(samples.begin(), samples.end())});
  buffered_ms_ += d;
  while (buffered_ms_ > config_.pre_roll_ms && !queue_.empty()) {
    buffered_ms_ -= frame_ms(queue_.front().samples.size());
    queue_.pop_front();
  }
  return actions;
}

std::vector<SegAction> Segmenter::flush(std::uint64_t now_ms) {
  clear_queue();
  std::vector<SegAction> actions;
  if (open_) actions.push_back(close(std::min(end_ms_, now_ms)));
  return actions;
}

}  // namespace segmenter
}  // namespace qarn_detect
