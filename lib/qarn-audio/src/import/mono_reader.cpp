// MonoReader over FFmpeg's demuxers and decoders. FFmpeg only splits the file
// into packets and decodes them; the choices that shape the stream are made
// here: which track, the mono mix, silence for gaps and broken packets, the
// MP4 edit (FFmpeg's own edit-list handling is switched off), and the refusal
// of rates and lengths no recording has.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/log.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <mutex>
#include <string_view>

#include <fmt/format.h>

#include "import/mp4_boxes.hpp"
#include "import/plain_wav.hpp"
#include "qarn_audio/import.hpp"
#include "qarn_audio/recording_limits.hpp"

namespace qarn_audio::import {
namespace {

constexpr int kIoBufferBytes = 65'536;
// FFmpeg demuxer names: WAV, MP3, raw AAC, MP4/MOV/M4A, FLAC, Ogg, Matroska and
// WebM, and the usual containers of recorded video and audio.
constexpr const char* kContainers = "wav,w64,mp3,aac,mov,flac,ogg,matroska,avi,asf,mpegts,mpeg,flv,aiff,caf";
// A gap or a broken packet never becomes more than this much silence.
constexpr std::uint64_t kMaxSilenceSeconds = 10;

struct FormatCloser {
  void operator()(AVFormatContext* p) const { avformat_close_input(&p); }
};
struct IoCloser {
  void operator()(AVIOContext* p) const {
    av_freep(&p->buffer);
    avio_context_free(&p);
  }
};
struct CodecCloser {
  void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};
struct PacketCloser {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameCloser {
  void operator()(AVFrame* p) const { av_frame_free(&p); }
};
struct DictCloser {
  void operator()(AVDictionary* p) const { av_dict_free(&p); }
};

std::string av_text(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

std::unexpected<Error> decode_failure(int code) {
  std::string text = av_text(code);
  return std::unexpected(Error(Error::Kind::Decode, text, text));
}

std::unexpected<Error> unsupported(const char* text) { return std::unexpected(Error::unsupported(text)); }

// a x b / c in 128 bits, rounded down, saturating at the largest 64-bit value.
std::uint64_t mul_div(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  if (c == 0) return 0;
  unsigned __int128 q = static_cast<unsigned __int128>(a) * b / c;
  return q > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                       : static_cast<std::uint64_t>(q);
}

std::int64_t saturating_add(std::int64_t a, std::uint64_t b) {
  __int128 sum = static_cast<__int128>(a) + b;
  return sum > std::numeric_limits<std::int64_t>::max() ? std::numeric_limits<std::int64_t>::max()
                                                        : static_cast<std::int64_t>(sum);
}

// Drops a packet's data when the packet is done with, on every path.
struct PacketRelease {
  AVPacket* packet;
  ~PacketRelease() { av_packet_unref(packet); }
};

// FFmpeg's decoders report a packet they cannot make sense of with a variety
// of codes (invalid data, unimplemented feature, invalid argument, and raw
// negative values); only running out of memory is a failure of our own.
bool is_malformed(int code) { return code != AVERROR(ENOMEM); }

// Containers may name other files (playlists, concat lists, image
// sequences); an imported file must never make the decoder open anything else.
int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

int read_fd(void* opaque, std::uint8_t* buf, int size) {
  int fd = *static_cast<int*>(opaque);
  while (true) {
    ssize_t n = ::read(fd, buf, static_cast<std::size_t>(size));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return AVERROR(errno);
    if (n == 0) return AVERROR_EOF;
    return static_cast<int>(n);
  }
}

std::int64_t seek_fd(void* opaque, std::int64_t offset, int whence) {
  int fd = *static_cast<int*>(opaque);
  if (whence & AVSEEK_SIZE) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? st.st_size : AVERROR(errno);
  }
  off_t at = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : at;
}

// FFmpeg's choice of audio stream passes over streams whose rate or channels
// are unknown; those still count as the file's audio track, so that the file
// is refused for what it lacks.
int default_audio_stream(AVFormatContext& format) {
  int best = av_find_best_stream(&format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (best >= 0) return best;
  for (unsigned i = 0; i < format.nb_streams; ++i) {
    if (format.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return static_cast<int>(i);
  }
  return -1;
}

// Decoded samples as floats in -1..1.
float to_float(std::uint8_t v) { return (static_cast<float>(v) - 128.0f) / 128.0f; }
float to_float(std::int16_t v) { return static_cast<float>(v) / 32768.0f; }
float to_float(std::int32_t v) { return static_cast<float>(static_cast<double>(v) / 2147483648.0); }
float to_float(std::int64_t v) { return static_cast<float>(static_cast<double>(v) / 9223372036854775808.0); }
float to_float(float v) { return v; }
float to_float(double v) { return static_cast<float>(v); }

template <class Sample>
void add_samples(const std::uint8_t* base, std::size_t stride, std::size_t count, float* sums) {
  const auto* samples = reinterpret_cast<const Sample*>(base);
  for (std::size_t i = 0; i < count; ++i) sums[i] += to_float(samples[i * stride]);
}

// Adds channel c of the frame to `sums`. The format is looked up once per
// channel, not per sample: a long file has hundreds of millions of samples.
void add_channel(const AVFrame& frame, int channels, int c, float* sums) {
  auto format = static_cast<AVSampleFormat>(frame.format);
  bool planar = av_sample_fmt_is_planar(format);
  auto count = static_cast<std::size_t>(frame.nb_samples);
  const std::uint8_t* base = planar ? frame.extended_data[c] : frame.extended_data[0];
  std::size_t stride = planar ? 1 : static_cast<std::size_t>(channels);
  std::size_t first = planar ? 0 : static_cast<std::size_t>(c);
  auto packed = av_get_packed_sample_fmt(format);
  auto bytes = static_cast<std::size_t>(std::max(av_get_bytes_per_sample(packed), 0));
  base += first * bytes;
  switch (packed) {
    case AV_SAMPLE_FMT_U8: return add_samples<std::uint8_t>(base, stride, count, sums);
    case AV_SAMPLE_FMT_S16: return add_samples<std::int16_t>(base, stride, count, sums);
    case AV_SAMPLE_FMT_S32: return add_samples<std::int32_t>(base, stride, count, sums);
    case AV_SAMPLE_FMT_S64: return add_samples<std::int64_t>(base, stride, count, sums);
    case AV_SAMPLE_FMT_FLT: return add_samples<float>(base, stride, count, sums);
    case AV_SAMPLE_FMT_DBL: return add_samples<double>(base, stride, count, sums);
    default: return;
  }
}

}  // namespace

struct MonoReader::State {
  int fd = -1;
  std::unique_ptr<AVIOContext, IoCloser> io;
  std::unique_ptr<AVFormatContext, FormatCloser> format;
  std::unique_ptr<AVCodecContext, CodecCloser> codec;
  std::unique_ptr<AVPacket, PacketCloser> packet{av_packet_alloc()};
  std::unique_ptr<AVFrame, FrameCloser> frame{av_frame_alloc()};

  int stream = -1;
  std::uint32_t rate = 0;
  std::uint64_t tb_num = 1, tb_den = 1;
  std::uint64_t file_size = 0;
  std::optional<std::uint64_t> expected;
  bool declares_length = false;
  std::optional<std::uint64_t> frames_allowed;
  std::uint64_t frames_to_skip = 0;
  // Where the audio produced so far ends on the stream's clock: the timestamp
  // it was last aligned to, plus the frames produced since.
  std::optional<std::int64_t> aligned_at;
  std::uint64_t frames_since_aligned = 0;
  std::uint64_t frames_produced = 0;
  bool is_ogg = false;
  std::uint64_t packets_read = 0;
  std::uint64_t failed_packets = 0;
  std::uint64_t frames_handed_out = 0;
  bool decoded_audio = false;
  bool ended = false;
  std::vector<float> mono;

  ~State() {
    // The demuxer and its I/O context go before the descriptor they read.
    format.reset();
    io.reset();
    if (fd >= 0) ::close(fd);
  }

  Result<void> open(const std::filesystem::path& path);
  Result<bool> read_into(std::vector<float>& out);
  Result<bool> end_of_stream();

  std::uint64_t ticks_to_frames(std::uint64_t ticks) const { return mul_div(ticks, tb_num * rate, tb_den); }
  std::uint64_t frames_to_ticks(std::uint64_t frames) const { return mul_div(frames, tb_den, tb_num * rate); }
  std::uint64_t capped_silence(std::uint64_t ticks) const {
    return std::min(ticks_to_frames(ticks), kMaxSilenceSeconds * rate);
  }
  Result<void> receive_frames(bool& malformed);
  void fill_gap_before(const AVFrame& frame);
  void append_frame_mono(const AVFrame& frame);
  Result<void> hand_out(std::vector<float>& out);
};

Result<void> MonoReader::State::open(const std::filesystem::path& path) {
  static std::once_flag quiet;
  // The decoder's own log would land on the engine's standard error and in
  // every error text the engine client reports.
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });

  fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(Error::from_errno(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(Error::from_errno(errno));
  file_size = static_cast<std::uint64_t>(st.st_size);

  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
  if (!buffer) return decode_failure(AVERROR(ENOMEM));
  io.reset(avio_alloc_context(buffer, kIoBufferBytes, 0, &fd, read_fd, nullptr, seek_fd));
  if (!io) {
    av_free(buffer);
    return decode_failure(AVERROR(ENOMEM));
  }

  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) return decode_failure(AVERROR(ENOMEM));
  raw->pb = io.get();
  raw->flags |= AVFMT_FLAG_CUSTOM_IO;
  raw->io_open = refuse_nested_open;
  // Only containers of audio and video files: playlist, concat and stream
  // description formats would read other files or the network.
  raw->format_whitelist = av_strdup(kContainers);
  AVDictionary* options_raw = nullptr;
  av_dict_set(&options_raw, "ignore_editlist", "1", 0);
  // The path is passed only as a name: its extension is the format hint.
  int ret = avformat_open_input(&raw, path.c_str(), nullptr, &options_raw);
  std::unique_ptr<AVDictionary, DictCloser> options(options_raw);
  if (ret < 0) {
    if (mp4_missing_moov(path)) return std::unexpected(Error(Error::Kind::Decode, kMissingMoov));
    return decode_failure(ret);
  }
  format.reset(raw);
  is_ogg = std::string_view(format->iformat->name) == "ogg";
  ret = avformat_find_stream_info(format.get(), nullptr);
  if (ret < 0) return decode_failure(ret);

  stream = default_audio_stream(*format);
  if (stream < 0) return unsupported(kNoAudioTrack);
  AVStream* st_audio = format->streams[stream];
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    if (static_cast<int>(i) != stream) format->streams[i]->discard = AVDISCARD_ALL;
  }
  const AVCodecParameters* params = st_audio->codecpar;
  if (params->codec_id == AV_CODEC_ID_NONE) return unsupported(kNoCodecParameters);
  if (params->sample_rate <= 0) return unsupported(kUnknownSampleRate);
  rate = static_cast<std::uint32_t>(params->sample_rate);
  QARN_CHECK(check_sample_rate(rate));

  const AVCodec* decoder = avcodec_find_decoder(params->codec_id);
  if (!decoder) {
    std::string text = fmt::format("no decoder for {}", avcodec_get_name(params->codec_id));
    return std::unexpected(Error(Error::Kind::Decode, text, text));
  }
  codec.reset(avcodec_alloc_context3(decoder));
  if (!codec) return decode_failure(AVERROR(ENOMEM));
  if ((ret = avcodec_parameters_to_context(codec.get(), params)) < 0) return decode_failure(ret);
  codec->pkt_timebase = st_audio->time_base;
  if ((ret = avcodec_open2(codec.get(), decoder, nullptr)) < 0) return decode_failure(ret);

  if (auto edit = mp4_edit(path, static_cast<std::uint32_t>(st_audio->id))) {
    frames_to_skip = mul_div(static_cast<std::uint64_t>(edit->media_time), rate, edit->media_timescale);
    if (edit->segment_duration != 0) {
      frames_allowed = mul_div(edit->segment_duration, rate, edit->movie_timescale);
    }
  }

  bool has_time_base = st_audio->time_base.num > 0 && st_audio->time_base.den > 0;
  tb_num = has_time_base ? static_cast<std::uint64_t>(st_audio->time_base.num) : 1;
  tb_den = has_time_base ? static_cast<std::uint64_t>(st_audio->time_base.den) : rate;
  bool has_duration = st_audio->duration != AV_NOPTS_VALUE && st_audio->duration > 0;
  declares_length = st_audio->nb_frames > 0 || has_duration;

  if (frames_allowed) {
    expected = frames_allowed;
  } else if (has_duration && has_time_base) {
    expected = ticks_to_frames(static_cast<std::uint64_t>(st_audio->duration));
  }
  if (expected) expected = std::min(*expected, mul_div(file_size, 16, 1));
  return {};
}

// A frame's timestamp says where it belongs only to within about a frame:
// FFmpeg works out Ogg Vorbis timestamps between pages from block sizes and
// is off by up to a quarter of a long block wherever the block size changes,
// and Matroska rounds them to the millisecond (and cuts packet durations to
// whole milliseconds). Taken at their word, those errors would add silence
// after every such frame and push the audio later and later. So the decoded
// audio itself says where the stream has reached, and only a frame that
// starts more than its own length (and a tick of rounding) past that point
// follows a gap. Smaller lags are not dropped: measured from the same point,
// they add up until they pass that margin.
void MonoReader::State::fill_gap_before(const AVFrame& f) {
  const std::int64_t start = f.best_effort_timestamp;
  if (start == AV_NOPTS_VALUE) return;
  if (aligned_at) {
    const std::int64_t reached = saturating_add(*aligned_at, frames_to_ticks(frames_since_aligned));
    if (start <= reached) return;
    // The difference of two 64-bit values, exact in unsigned arithmetic.
    const std::uint64_t ticks = static_cast<std::uint64_t>(start) - static_cast<std::uint64_t>(reached);
    if (ticks <= frames_to_ticks(static_cast<std::uint64_t>(std::max(f.nb_samples, 0))) + 1) return;
    mono.resize(mono.size() + capped_silence(ticks), 0.0f);
  }
  // A capped gap leaves the clock ahead of the audio, so count from here on.
  aligned_at = start;
  frames_since_aligned = 0;
}

void MonoReader::State::append_frame_mono(const AVFrame& f) {
  fill_gap_before(f);
  int channels = std::max(f.ch_layout.nb_channels, 1);
  std::size_t at = mono.size();
  mono.resize(at + static_cast<std::size_t>(std::max(f.nb_samples, 0)), 0.0f);
  float* sums = mono.data() + at;
  for (int c = 0; c < channels; ++c) add_channel(f, channels, c, sums);
  for (float* m = sums; m != mono.data() + mono.size(); ++m) *m /= static_cast<float>(channels);
  frames_since_aligned += static_cast<std::uint64_t>(std::max(f.nb_samples, 0));
  if (f.nb_samples > 0) decoded_audio = true;
}

Result<void> MonoReader::State::receive_frames(bool& malformed) {
  while (true) {
    int ret = avcodec_receive_frame(codec.get(), frame.get());
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return {};
    if (ret < 0) {
      if (!is_malformed(ret)) return decode_failure(ret);
      malformed = true;
      return {};
    }
    append_frame_mono(*frame);
    av_frame_unref(frame.get());
  }
}

Result<void> MonoReader::State::hand_out(std::vector<float>& out) {
  frames_produced += mono.size();
  QARN_CHECK(check_plausible_length(frames_produced, rate, file_size));
  auto begin = mono.begin();
  std::uint64_t skip = std::min<std::uint64_t>(frames_to_skip, mono.size());
  frames_to_skip -= skip;
  begin += static_cast<std::ptrdiff_t>(skip);
  std::uint64_t n = static_cast<std::uint64_t>(mono.end() - begin);
  if (frames_allowed) {
    n = std::min(n, *frames_allowed);
    *frames_allowed -= n;
    if (*frames_allowed == 0) ended = true;
  }
  out.insert(out.end(), begin, begin + static_cast<std::ptrdiff_t>(n));
  frames_handed_out += n;
  return {};
}

Result<bool> MonoReader::State::end_of_stream() {
  ended = true;
  if (!decoded_audio && (failed_packets > 0 || declares_length)) return unsupported(kNothingDecoded);
  return false;
}

Result<bool> MonoReader::State::read_into(std::vector<float>& out) {
  if (ended) return false;
  AVPacket* pkt = packet.get();
  while (true) {
    int ret = av_read_frame(format.get(), pkt);
    if (ret == AVERROR_EOF) {
      // Decoders with a delay still hold the last frames.
      mono.clear();
      bool malformed = false;
      if (avcodec_send_packet(codec.get(), nullptr) == 0) QARN_CHECK(receive_frames(malformed));
      QARN_CHECK(hand_out(out));
      return end_of_stream();
    }
    if (ret < 0) return decode_failure(ret);
    if (pkt->stream_index == stream) break;
    av_packet_unref(pkt);
  }
  PacketRelease release{pkt};

  // A chained Ogg stream brings new codec headers part way through, which the
  // open decoder cannot take. FFmpeg marks the packet after them with new
  // extradata, or (older versions) only with the new comment header.
  std::size_t side_size = 0;
  bool new_headers = av_packet_get_side_data(pkt, AV_PKT_DATA_NEW_EXTRADATA, &side_size) != nullptr ||
                     (is_ogg && packets_read > 0 &&
                      av_packet_get_side_data(pkt, AV_PKT_DATA_METADATA_UPDATE, &side_size) != nullptr);
  if (new_headers) return unsupported(kChainedOgg);
  ++packets_read;

  mono.clear();
  bool malformed = false;
  int ret = avcodec_send_packet(codec.get(), pkt);
  if (ret < 0 && ret != AVERROR(EAGAIN)) {
    if (!is_malformed(ret)) return decode_failure(ret);
    malformed = true;
  } else {
    QARN_CHECK(receive_frames(malformed));
  }
  if (malformed) {
    ++failed_packets;
    // What the broken packet gave is padded with silence to its duration, so
    // the audio after it stays in place.
    std::uint64_t duration = pkt->duration > 0 ? static_cast<std::uint64_t>(pkt->duration) : 0;
    const std::size_t decoded = mono.size();
    mono.resize(std::max<std::size_t>(decoded, capped_silence(duration)), 0.0f);
    frames_since_aligned += mono.size() - decoded;
  }
  QARN_CHECK(hand_out(out));
  // The edit's segment may end the stream before the container does.
  if (ended) return end_of_stream();
  return true;
}

MonoReader::MonoReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
MonoReader::MonoReader(std::unique_ptr<PlainWav> plain) : plain_(std::move(plain)) {}
MonoReader::MonoReader(MonoReader&&) noexcept = default;
MonoReader& MonoReader::operator=(MonoReader&&) noexcept = default;
MonoReader::~MonoReader() = default;

Result<MonoReader> MonoReader::open(const std::filesystem::path& path) {
  if (auto plain = PlainWav::open(path)) return MonoReader(std::move(plain));
  auto state = std::make_unique<State>();
  QARN_CHECK(state->open(path));
  return MonoReader(std::move(state));
}

Result<bool> MonoReader::read_into(std::vector<float>& out) {
  return plain_ ? plain_->read_into(out) : state_->read_into(out);
}
std::uint32_t MonoReader::sample_rate() const { return plain_ ? plain_->rate : state_->rate; }
std::optional<std::uint64_t> MonoReader::expected_frames() const {
  return plain_ ? std::optional(plain_->frames) : state_->expected;
}
std::uint64_t MonoReader::file_size() const { return plain_ ? plain_->file_size : state_->file_size; }

}  // namespace qarn_audio::import
