// The conversation engine of the listening thread: microphone chunks placed
// on one 16 kHz stream, cut into 30 ms frames for the speech gate and the
// splitter, whose actions the storage side carries out.
#include <algorithm>

#include "corvane/detect/conversations.hpp"
#include "corvane/detect/service.hpp"
#include "qarn_log/log.hpp"

namespace corvane::detect::always_on {
namespace {

using qarn_detect::segmenter::Segmenter;
using service::kTarget;

// A chunk this close to where the converter expects it continues the stream.
constexpr std::uint64_t kJoinSamples = 400;
// A gap of quiet longer than this is jumped, not filled.
constexpr std::uint64_t kFillLimitSamples = 160'000;

}  // namespace

Engine::Engine(DbSink sink, SegmenterConfig config, std::shared_ptr<const qarn_audio::source::Clock> clock,
               std::function<std::int64_t()> wall_ms)
    : splitter_(config), sink_(std::move(sink)), clock_(std::move(clock)), wall_ms_(std::move(wall_ms)) {}

std::int64_t Engine::wall_of(std::uint64_t engine_ms) const {
  const std::uint64_t now = clock_->now_ms();
  const std::int64_t ago = now > engine_ms ? static_cast<std::int64_t>(now - engine_ms) : 0;
  return std::max<std::int64_t>(wall_ms_() - ago, 0);
}

void Engine::feed(std::span<const float> samples) {
  pending_.insert(pending_.end(), samples.begin(), samples.end());
  std::size_t used = 0;
  std::vector<SegAction> actions;
  while (pending_.size() - used >= kFrameSamples) {
    const std::span<const float> frame(pending_.data() + used, kFrameSamples);
    used += kFrameSamples;
    const bool speech = gate_.push(frame);
    const std::uint64_t frame_start = processed_ / kSamplesPerMs;
    auto produced = splitter_.push(frame_start, frame, speech);
    processed_ += kFrameSamples;
    stream_time_ = processed_ / kSamplesPerMs;
    for (const SegAction& action : produced) {
      if (const auto* audio = std::get_if<SegAction::Audio>(&action.value)) {
        // The run is the stretch of recorded audio that is contiguous on the
        // stream; a dictated tail is measured from its start.
        const std::uint64_t end = frame_start + 30;
        const std::uint64_t length = audio->samples.size() / kSamplesPerMs;
        const std::uint64_t begin = end > length ? end - length : 0;
        if (!in_run_ || run_end_ != begin) run_start_ = begin;
        run_end_ = end;
        in_run_ = true;
      } else if (std::holds_alternative<SegAction::End>(action.value) ||
                 std::holds_alternative<SegAction::Discard>(action.value)) {
        in_run_ = false;
      }
    }
    std::ranges::move(produced, std::back_inserter(actions));
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
  apply(std::move(actions));
}

void Engine::apply(std::vector<SegAction> actions) {
  for (SegAction& action : actions) {
    if (const auto* start = std::get_if<SegAction::Start>(&action.value)) {
      conversation_start_ = wall_of(start->start_ms);
      sink_.start(*conversation_start_);
    } else if (auto* audio = std::get_if<SegAction::Audio>(&action.value)) {
      sink_.audio(audio->samples);
    } else if (const auto* end = std::get_if<SegAction::End>(&action.value)) {
      const std::int64_t started_at = conversation_start_ ? *conversation_start_ : wall_of(end->start_ms);
      conversation_start_.reset();
      std::optional<std::uint64_t> dictated;
      if (hold_start_) {
        const std::uint64_t from = in_run_ && run_start_ >= *hold_start_ ? run_start_ : *hold_start_;
        dictated = end->end_ms > from ? end->end_ms - from : 0;
      }
      sink_.end(started_at, end->end_ms - std::min(end->end_ms, end->start_ms), end->recorded_ms, dictated);
    } else if (std::holds_alternative<SegAction::Discard>(action.value)) {
      conversation_start_.reset();
      sink_.discard();
    }
  }
}

void Engine::jump_to(std::uint64_t position) {
  pending_.clear();
  processed_ = position;
}

void Engine::intake(const qarn_audio::source::Chunk& chunk) {
  const std::uint64_t v = kSamplesPerMs * chunk.at_ms;
  const bool keep = stream_ && stream_->converter.rate() == chunk.rate &&
                    stream_->converter.channels() == chunk.channels && [&] {
                      const std::uint64_t expected =
                          stream_->start + stream_->frames_in * qarn_audio::resample::kOutputRate / chunk.rate;
                      return (expected > v ? expected - v : v - expected) <= kJoinSamples;
                    }();
  if (!keep) {
    end_stream();
    const std::uint64_t current = position();
    std::uint64_t start = current;
    std::uint64_t skip = 0;
    if (current + kJoinSamples < v) {
      jump_to(v);
      start = v;
    } else if (v + kJoinSamples < current) {
      start = v;
      skip = current - v;
    }
    auto converter = qarn_audio::resample::ToMono16k::create(chunk.rate, chunk.channels);
    if (!converter) {
      qarn_log::warn(kTarget, "always-on: {}", converter.error().message());
      return;
    }
    stream_.emplace(Stream{.converter = std::move(*converter), .start = start, .skip = skip});
  }
  std::vector<float> out;
  if (auto pushed = stream_->converter.push(chunk.samples, out); !pushed)
    qarn_log::warn(kTarget, "always-on: {}", pushed.error().message());
  stream_->frames_in += chunk.samples.size() / std::max<std::uint16_t>(chunk.channels, 1);
  const std::uint64_t dropped = std::min<std::uint64_t>(stream_->skip, out.size());
  stream_->skip -= dropped;
  feed(std::span<const float>(out).subspan(dropped));
}

void Engine::idle(std::uint64_t at_ms) {
  const std::uint64_t now = kSamplesPerMs * at_ms;
  if (position() + 16'000 >= now) return;
  end_stream();
  const std::uint64_t gap = now > position() ? now - position() : 0;
  if (gap > kFillLimitSamples) {
    jump_to(now);
    return;
  }
  feed(std::vector<float>(gap, 0.0F));
}

void Engine::end_stream() {
  if (!stream_) return;
  Stream stream = std::move(*stream_);
  stream_.reset();
  std::vector<float> out;
  if (auto flushed = stream.converter.flush(out); !flushed)
    qarn_log::warn(kTarget, "always-on: {}", flushed.error().message());
  const std::uint64_t dropped = std::min<std::uint64_t>(stream.skip, out.size());
  feed(std::span<const float>(out).subspan(dropped));
}

void Engine::flush_now() { apply(splitter_.flush(clock_->now_ms())); }

void Engine::release() {
  microphone.reset();
  end_stream();
  flush_now();
  in_run_ = false;
  pending_.clear();
  gate_ = qarn_detect::vad::EnergyVad{};
}

void Engine::reconfigure(const SegmenterConfig& config) {
  if (config == splitter_.config()) return;
  flush_now();
  splitter_ = Segmenter(config);
}

}  // namespace corvane::detect::always_on
