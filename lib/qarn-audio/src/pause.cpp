#include "qarn_audio/pause.hpp"

#include <algorithm>

namespace qarn_audio::pause {

void PauseSpans::set(bool paused, const source::Clock& clock) {
  std::lock_guard lock(mutex_);
  // Read under the lock so spans are appended in clock order.
  std::uint64_t now = clock.now_ms();
  bool open = !spans_.empty() && !spans_.back().end_ms;
  if (paused && !open) spans_.push_back({now, std::nullopt});
  if (!paused && open) spans_.back().end_ms = std::max(now, spans_.back().start_ms);
}

bool PauseSpans::overlaps(std::uint64_t start_ms, std::uint64_t end_ms) const {
  std::lock_guard lock(mutex_);
  return std::any_of(spans_.begin(), spans_.end(), [&](const Span& s) {
    return s.start_ms < end_ms && (!s.end_ms || start_ms < *s.end_ms);
  });
}

std::vector<PauseSpans::Span> PauseSpans::spans() const {
  std::lock_guard lock(mutex_);
  return spans_;
}

source::Next PausingSource::next() {
  source::Next answer = inner_->next();
  if (auto* chunk = std::get_if<source::Chunk>(&answer)) {
    std::uint64_t frames = chunk->samples.size() / std::max<std::uint64_t>(chunk->channels, 1);
    std::uint64_t rate = std::max<std::uint64_t>(chunk->rate, 1);
    std::uint64_t end = chunk->at_ms + (frames * 1000 + rate - 1) / rate;
    end = std::max(end, chunk->at_ms + 1);
    if (spans_->overlaps(chunk->at_ms, end)) std::fill(chunk->samples.begin(), chunk->samples.end(), 0.0f);
  }
  return answer;
}

Result<std::unique_ptr<source::FrameSource>> PausingFactory::open() {
  auto inner = QARN_TRY(inner_->open());
  return std::make_unique<PausingSource>(std::move(inner), spans_);
}

}  // namespace qarn_audio::pause
