// Track writers and the recorders that run them. A writer places each chunk
// by its clock stamp (position 16 x ms), keeping one resampler running for as
// long as the stamps agree with what was written.
#include "qarn_audio/capture.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "qarn_audio/resample.hpp"
#include "qarn_log/panic.hpp"

namespace qarn_audio::capture {
namespace {

using source::Chunk;
using source::Clock;
using source::Lost;
using source::Silent;

constexpr std::uint64_t kSamplesPerMs = 16;

std::uint64_t abs_diff(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

// Reopen delays after a lost source: 250, 500, 1000 ms, then 2 s for ever.
std::uint64_t reopen_delay_ms(unsigned attempt) {
  constexpr std::uint64_t kDelays[] = {250, 500, 1000};
  return attempt < 3 ? kDelays[attempt] : 2000;
}

// Linear in dBFS from -60 (0) to 0 (1).
float level_of(const std::vector<float>& block) {
  double sum = 0.0;
  for (float s : block) sum += static_cast<double>(s) * s;
  double mean_square = sum / static_cast<double>(kLevelBlockSamples);
  if (mean_square == 0.0) return 0.0f;
  auto db = static_cast<float>(20.0 * std::log10(std::sqrt(mean_square)));
  if (std::isnan(db) || db <= -60.0f) return 0.0f;
  return std::clamp((db + 60.0f) / 60.0f, 0.0f, 1.0f);
}

// An open stretch of continuous audio: one resampler and where its first
// input frame belongs in the track.
struct Stream {
  resample::ToMono16k converter;
  std::uint32_t rate;
  std::uint16_t channels;
  std::uint64_t start;     // track position of the first input frame
  std::uint64_t consumed;  // input frames pushed so far
  std::uint64_t skip;      // output samples still to drop

  std::uint64_t expected_position() const { return start + consumed * 16000 / rate; }
};

class Track {
 public:
  Track(TrackKind kind, wav::TrackWav wav, LevelCell& level) : kind_(kind), wav_(std::move(wav)), level_(level) {
    level_block_.reserve(kLevelBlockSamples);
  }

  std::uint64_t written() const { return wav_.samples_written(); }
  std::vector<Gap>& gaps() { return gaps_; }
  wav::TrackWav& wav() { return wav_; }
  TrackKind kind() const { return kind_; }

  Result<void> on_chunk(const Chunk& chunk) {
    std::uint64_t f = kSamplesPerMs * chunk.at_ms;
    bool continues = stream_ && stream_->rate == chunk.rate && stream_->channels == chunk.channels &&
                     abs_diff(stream_->expected_position(), f) <= kResyncSamples;
    if (!continues) {
      QARN_CHECK(end_stream());
      std::uint64_t w = written();
      std::uint64_t start = w;
      std::uint64_t skip = 0;
      if (f > w + kResyncSamples) {
        // Behind: silence up to the stamp.
        QARN_CHECK(pad_to(f));
        start = f;
      } else if (f + kResyncSamples < w) {
        // Ahead: take back padding written while the source was silent, never
        // past where real audio ended and never more than a second; the rest
        // of the overlap is dropped from the start of the new audio.
        std::uint64_t floor = std::max(f, pad_mark_.value_or(w));
        std::uint64_t cut = std::max(floor, w >= kMaxTakeBackSamples ? w - kMaxTakeBackSamples : 0);
        if (cut < w) QARN_CHECK(wav_.truncate_to(cut));
        pad_mark_.reset();
        start = f;
        skip = cut - f;
      }
      auto converter = QARN_TRY(resample::ToMono16k::create(chunk.rate, chunk.channels));
      stream_.emplace(Stream{std::move(converter), chunk.rate, chunk.channels, start, 0, skip});
    }
    out_.clear();
    QARN_CHECK(stream_->converter.push(chunk.samples, out_));
    stream_->consumed += chunk.samples.size() / chunk.channels;
    return write_converted();
  }

  Result<void> on_silent(std::uint64_t at_ms) {
    std::uint64_t p = stream_ ? stream_->expected_position() : written();
    std::uint64_t target = kSamplesPerMs * at_ms;
    if (target <= p + kResyncSamples) return {};
    QARN_CHECK(end_stream());
    std::uint64_t real_end = written();
    std::optional<std::uint64_t> mark = pad_mark_;
    QARN_CHECK(pad_to(target));
    pad_mark_ = mark ? mark : real_end;
    return {};
  }

  Result<void> pad_to(std::uint64_t target) {
    std::uint64_t w = written();
    if (target <= w) return {};
    std::uint64_t n = target - w;
    QARN_CHECK(wav_.write_zeros(n));
    meter_zeros(n);
    pad_mark_.reset();
    return {};
  }

  // Drains the open stream's resampler tail into the track and closes it.
  Result<void> end_stream() {
    if (!stream_) return {};
    out_.clear();
    auto flushed = stream_->converter.flush(out_);
    if (!flushed) {
      stream_.reset();
      return flushed;
    }
    auto written = write_converted();
    stream_.reset();
    return written;
  }

  void silence_level() { level_.store(0.0f); }

 private:
  Result<void> write_converted() {
    std::uint64_t dropped = std::min<std::uint64_t>(out_.size(), stream_->skip);
    stream_->skip -= dropped;
    if (dropped == out_.size()) return {};
    std::span<const float> audio(out_.data() + dropped, out_.size() - dropped);
    pad_mark_.reset();
    QARN_CHECK(wav_.write(audio));
    meter(audio);
    return {};
  }

  void meter(std::span<const float> samples) {
    for (float s : samples) {
      level_block_.push_back(s);
      if (level_block_.size() == kLevelBlockSamples) publish_level();
    }
  }

  void meter_zeros(std::uint64_t n) {
    std::uint64_t room = kLevelBlockSamples - level_block_.size();
    if (n < room) {
      level_block_.insert(level_block_.end(), n, 0.0f);
      return;
    }
    level_block_.insert(level_block_.end(), room, 0.0f);
    publish_level();
    n -= room;
    if (n >= kLevelBlockSamples) level_.store(0.0f);
    level_block_.insert(level_block_.end(), n % kLevelBlockSamples, 0.0f);
  }

  void publish_level() {
    level_.store(level_of(level_block_));
    level_block_.clear();
  }

  TrackKind kind_;
  wav::TrackWav wav_;
  LevelCell& level_;
  std::optional<std::uint64_t> pad_mark_;  // where real audio ended before silence padding
  std::vector<float> level_block_;
  std::optional<Stream> stream_;
  std::vector<Gap> gaps_;
  std::vector<float> out_;  // converter output, reused
};

// The stop time, or the clock's time when no stop was requested.
std::uint64_t end_time(const StopSignal& stop, const Clock& clock) {
  return stop.requested_at().value_or(clock.now_ms());
}

// Ends the track at exactly the stop time and finalizes its file.
Result<TrackReport> finish(Track& track, const StopSignal& stop, const Clock& clock) {
  track.silence_level();
  std::uint64_t end = end_time(stop, clock);
  QARN_CHECK(track.end_stream());
  QARN_CHECK(track.pad_to(kSamplesPerMs * end));
  QARN_CHECK(track.wav().truncate_to(kSamplesPerMs * end));
  std::uint64_t samples = QARN_TRY(std::move(track.wav()).finalize());
  return TrackReport{std::move(track.gaps()), samples};
}

enum class Reopened { Yes, Stopped };

// Writes silence while reopening a lost source, with growing delays and no
// limit on attempts; the loss becomes a gap.
Result<Reopened> reopen(Track& track, std::unique_ptr<source::FrameSource>& source, source::SourceFactory& factory,
                        const Clock& clock, const StopSignal& stop) {
  source = std::make_unique<source::Idle>();
  QARN_CHECK(track.end_stream());
  std::uint64_t gap_start = std::min(clock.now_ms(), track.written() / kSamplesPerMs);
  auto stopped = [&]() -> std::optional<std::uint64_t> { return stop.requested_at(); };
  for (unsigned attempt = 0;; ++attempt) {
    std::uint64_t t0 = clock.now_ms();
    if (auto at = stopped()) {
      track.gaps().push_back({gap_start, *at, track.kind()});
      return Reopened::Stopped;
    }
    std::uint64_t delay = reopen_delay_ms(attempt);
    for (std::uint64_t now = t0; now < t0 + delay; now = clock.now_ms()) {
      clock.sleep_ms(std::min<std::uint64_t>(t0 + delay - now, 100));
      QARN_CHECK(track.pad_to(kSamplesPerMs * clock.now_ms()));
      if (auto at = stopped()) {
        track.gaps().push_back({gap_start, *at, track.kind()});
        return Reopened::Stopped;
      }
    }
    auto fresh = factory.open();
    if (!fresh) continue;  // the gap records the loss; errors are not reported
    source = std::move(*fresh);
    std::uint64_t t = clock.now_ms();
    QARN_CHECK(track.pad_to(kSamplesPerMs * t));
    track.gaps().push_back({gap_start, t, track.kind()});
    return Reopened::Yes;
  }
}

// The writer loop proper; returns once the track should be finished.
Result<void> write_until_stop(Track& track, std::unique_ptr<source::FrameSource>& source,
                              source::SourceFactory& factory, const Clock& clock, const StopSignal& stop) {
  while (true) {
    if (auto at = stop.requested_at(); at && clock.now_ms() > *at + kStopGraceMs) return {};
    source::Next next = source->next();
    if (auto at = stop.requested_at()) {
      if (auto* chunk = std::get_if<Chunk>(&next); chunk && chunk->at_ms >= *at) return {};
      if (auto* silent = std::get_if<Silent>(&next); silent && silent->at_ms >= *at) return {};
      if (std::holds_alternative<Lost>(next)) return {};
    }
    if (auto* chunk = std::get_if<Chunk>(&next)) {
      QARN_CHECK(track.on_chunk(*chunk));
    } else if (auto* silent = std::get_if<Silent>(&next)) {
      QARN_CHECK(track.on_silent(silent->at_ms));
    } else if (QARN_TRY(reopen(track, source, factory, clock, stop)) == Reopened::Stopped) {
      return {};
    }
  }
}

std::unexpected<Error> io_failure(const std::error_code& ec) { return std::unexpected(Error::from_errno(ec.value())); }

Result<void> make_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return io_failure(ec);
  return {};
}

}  // namespace

std::string_view debug_name(TrackKind kind) { return kind == TrackKind::Mic ? "Mic" : "System"; }

void StopSignal::request(const source::Clock& clock) {
  std::uint64_t none = 0;
  at_plus_one_.compare_exchange_strong(none, clock.now_ms() + 1);
}

std::optional<std::uint64_t> StopSignal::requested_at() const {
  std::uint64_t v = at_plus_one_.load();
  if (v == 0) return std::nullopt;
  return v - 1;
}

Result<TrackReport> run_track(TrackKind kind, std::unique_ptr<source::FrameSource> source,
                              source::SourceFactory& factory, wav::TrackWav wav, const source::Clock& clock,
                              const StopSignal& stop, LevelCell& level) {
  Track track(kind, std::move(wav), level);
  auto looped = write_until_stop(track, source, factory, clock, stop);
  source.reset();  // stops the capture
  if (!looped) {
    track.silence_level();
    (void)std::move(track.wav()).finalize();
    return std::unexpected(std::move(looped).error());
  }
  return finish(track, stop, clock);
}

Result<TrackWriter> spawn_track_writer(std::string_view name, std::function<Result<TrackReport>()> body) {
  auto result = std::make_shared<std::optional<Result<TrackReport>>>();
  try {
    std::thread thread = qarn_log::spawn_named(std::string(name), [result, body = std::move(body)] {
      // A body that throws leaves the slot empty: the thread panicked.
      *result = body();
    });
    return TrackWriter{std::move(thread), result};
  } catch (const std::system_error& e) {
    return io_failure(e.code());
  }
}

Result<TrackReport> join(std::optional<TrackWriter>& slot) {
  if (!slot) return std::unexpected(Error::thread("track writer already joined"));
  TrackWriter writer = std::move(*slot);
  slot.reset();
  writer.thread.join();
  if (!writer.result->has_value()) return std::unexpected(Error::thread("track writer panicked"));
  return std::move(**writer.result);
}

namespace {

// The body of a writer thread. In a two-track recording (`fault` given) a
// failing track raises the stop so that the other track ends at the same
// time, and says why in `fault` for whoever watches the recording.
std::function<Result<TrackReport>()> writer_body(TrackKind kind, std::unique_ptr<source::FrameSource> source,
                                                     std::unique_ptr<source::SourceFactory> factory,
                                                     wav::TrackWav wav, std::shared_ptr<const Clock> clock,
                                                     std::shared_ptr<StopSignal> stop,
                                                     std::shared_ptr<LevelCell> level,
                                                     std::shared_ptr<FaultCell> fault) {
  // std::function needs a copyable callable, so the move-only parts travel in a shared holder.
  struct Parts {
    std::unique_ptr<source::FrameSource> source;
    std::unique_ptr<source::SourceFactory> factory;
    std::optional<wav::TrackWav> wav;
  };
  auto parts = std::make_shared<Parts>(Parts{std::move(source), std::move(factory), std::move(wav)});
  return [=]() -> Result<TrackReport> {
    auto report = run_track(kind, std::move(parts->source), *parts->factory, std::move(*parts->wav), *clock,
                            *stop, *level);
    // The stop is raised before anything else happens, so the other track
    // ends at the time this one failed; the fault is told after it, so a
    // watcher that sees it reads the time of the failure.
    if (!report && fault) {
      stop->request(*clock);
      Fault none = Fault::None;
      fault->compare_exchange_strong(none, report.error().no_room() ? Fault::NoRoom : Fault::Failed);
    }
    parts->factory.reset();
    return report;
  };
}

}  // namespace

Result<Recorder> Recorder::start_with(const std::filesystem::path& folder,
                                      std::unique_ptr<source::SourceFactory> mic_factory,
                                      std::unique_ptr<source::SourceFactory> system_factory,
                                      std::shared_ptr<const source::Clock> clock) {
  QARN_CHECK(make_folder(folder));
  auto pauses = std::make_shared<pause::PauseSpans>();
  auto mic_pausing = std::make_unique<pause::PausingFactory>(std::move(mic_factory), pauses);
  auto system_pausing = std::make_unique<pause::PausingFactory>(std::move(system_factory), pauses);
  auto mic_path = folder / kMicFile;
  auto system_path = folder / kSystemFile;

  auto mic_source = QARN_TRY(mic_pausing->open());
  auto system_source = QARN_TRY(system_pausing->open());
  auto mic_wav = QARN_TRY(wav::TrackWav::create(mic_path));
  auto system_wav = QARN_TRY(wav::TrackWav::create(system_path));

  Recorder r;
  r.mic_path_ = mic_path;
  r.system_path_ = system_path;
  r.clock_ = clock;
  r.stop_ = std::make_shared<StopSignal>();
  r.mic_level_ = std::make_shared<LevelCell>(0.0f);
  r.system_level_ = std::make_shared<LevelCell>(0.0f);
  r.pauses_ = pauses;
  r.fault_ = std::make_shared<FaultCell>(Fault::None);
  r.mic_writer_ = QARN_TRY(spawn_track_writer(
      kMicWriterThread, writer_body(TrackKind::Mic, std::move(mic_source), std::move(mic_pausing),
                                       std::move(mic_wav), clock, r.stop_, r.mic_level_, r.fault_)));
  auto system_writer = spawn_track_writer(
      kSystemWriterThread, writer_body(TrackKind::System, std::move(system_source), std::move(system_pausing),
                                          std::move(system_wav), clock, r.stop_, r.system_level_, r.fault_));
  // On failure the recorder's destructor stops and joins the mic writer.
  if (!system_writer) return std::unexpected(std::move(system_writer).error());
  r.system_writer_ = std::move(*system_writer);
  return r;
}

Recorder::~Recorder() {
  if (!stop_) return;  // moved from
  if (mic_writer_ || system_writer_) stop_->request(*clock_);
  if (mic_writer_) (void)join(mic_writer_);
  if (system_writer_) (void)join(system_writer_);
}

void Recorder::request_stop() { stop_->request(*clock_); }

Result<RecordingResult> Recorder::stop() && {
  request_stop();
  auto mic = join(mic_writer_);
  auto system = join(system_writer_);
  if (!mic) return std::unexpected(std::move(mic).error());
  if (!system) return std::unexpected(std::move(system).error());
  std::vector<Gap> gaps = std::move(mic->gaps);
  gaps.insert(gaps.end(), system->gaps.begin(), system->gaps.end());
  std::stable_sort(gaps.begin(), gaps.end(), [](const Gap& a, const Gap& b) {
    return std::pair(a.start_ms, a.end_ms) < std::pair(b.start_ms, b.end_ms);
  });
  return RecordingResult{mic_path_, system_path_, std::move(gaps), *stop_->requested_at()};
}

void Recorder::set_paused(bool paused) { pauses_->set(paused, *clock_); }

std::pair<float, float> Recorder::levels() const { return {mic_level_->load(), system_level_->load()}; }

std::uint64_t Recorder::elapsed_ms() const { return end_time(*stop_, *clock_); }

Fault Recorder::fault() const { return fault_->load(); }

Result<MicRecorder> MicRecorder::start_with(const std::filesystem::path& path,
                                            std::unique_ptr<source::SourceFactory> factory,
                                            std::shared_ptr<const source::Clock> clock) {
  if (path.has_parent_path()) QARN_CHECK(make_folder(path.parent_path()));
  auto source = QARN_TRY(factory->open());
  auto wav = QARN_TRY(wav::TrackWav::create(path));
  MicRecorder r;
  r.path_ = path;
  r.clock_ = clock;
  r.stop_ = std::make_shared<StopSignal>();
  r.level_ = std::make_shared<LevelCell>(0.0f);
  r.writer_ = QARN_TRY(spawn_track_writer(kMicOnlyWriterThread,
                                          writer_body(TrackKind::Mic, std::move(source), std::move(factory),
                                                         std::move(wav), clock, r.stop_, r.level_, nullptr)));
  return r;
}

MicRecorder::~MicRecorder() {
  if (!stop_ || !writer_) return;
  stop_->request(*clock_);
  (void)join(writer_);
}

void MicRecorder::request_stop() { stop_->request(*clock_); }

Result<MicResult> MicRecorder::stop() && {
  request_stop();
  auto report = QARN_TRY(join(writer_));
  return MicResult{path_, std::move(report.gaps), *stop_->requested_at()};
}

float MicRecorder::level() const { return level_->load(); }

std::uint64_t MicRecorder::elapsed_ms() const { return end_time(*stop_, *clock_); }

}  // namespace qarn_audio::capture
