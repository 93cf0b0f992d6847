// Pausing a recording without stopping its clock: the spans during which the
// user paused, and source wrappers that silence every chunk touching one, so
// paused time stays in the tracks as silence and both tracks stay aligned.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "qarn_audio/source.hpp"

namespace qarn_audio::pause {

class PauseSpans {
 public:
  struct Span {
    std::uint64_t start_ms;
    std::optional<std::uint64_t> end_ms;  // none while the pause lasts
  };

  // Pausing opens a span at the clock's time unless one is open; resuming
  // closes an open span. Other calls change nothing.
  void set(bool paused, const source::Clock& clock);

  // Whether any span overlaps [start_ms, end_ms).
  bool overlaps(std::uint64_t start_ms, std::uint64_t end_ms) const;

  std::vector<Span> spans() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Span> spans_;
};

// Passes every answer through, silencing whole chunks that touch a pause.
class PausingSource final : public source::FrameSource {
 public:
  PausingSource(std::unique_ptr<source::FrameSource> inner, std::shared_ptr<const PauseSpans> spans)
      : inner_(std::move(inner)), spans_(std::move(spans)) {}
  source::Next next() override;

 private:
  std::unique_ptr<source::FrameSource> inner_;
  std::shared_ptr<const PauseSpans> spans_;
};

class PausingFactory final : public source::SourceFactory {
 public:
  PausingFactory(std::unique_ptr<source::SourceFactory> inner, std::shared_ptr<const PauseSpans> spans)
      : inner_(std::move(inner)), spans_(std::move(spans)) {}
  Result<std::unique_ptr<source::FrameSource>> open() override;

 private:
  std::unique_ptr<source::SourceFactory> inner_;
  std::shared_ptr<const PauseSpans> spans_;
};

}  // namespace qarn_audio::pause
