// FLAC writer over libFLAC. libFLAC encodes the frames; this file owns the
// bytes around them. libFLAC always writes its own metadata at the start (a
// STREAMINFO not marked last and a VORBIS_COMMENT), so its metadata writes are
// dropped and the writer puts its own header in their place: the 42 bytes of
// the marker and STREAMINFO, then a SEEKTABLE of room for a fixed number of
// points; first a provisional one, then at `finish` the final STREAMINFO that
// libFLAC reports (frame sizes, MD5), with the block sizes fixed at 4,096, and
// the points of the frames written. Without a seek table a player must read a
// long recording from its start to find a moment in it.
#include "qarn_audio/flac.hpp"

#include <FLAC/stream_encoder.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pcm_wav.hpp"
#include "seek_points.hpp"

namespace qarn_audio::flac {
namespace {

// About twenty frames of speech to a write.
constexpr std::size_t kFileBufferBytes = 64 * 1024;
// Samples read from a WAV at a time: eight blocks, 64 KiB of the file.
constexpr std::size_t kReadSamples = 8 * kBlockSize;
constexpr std::uint32_t kStreamInfoBytes = 34;
constexpr std::size_t kSeekTableBytes = kSeekPoints * kSeekPointBytes;
constexpr std::size_t kMetadataBytes = kHeaderBytes + 4 + kSeekTableBytes;

struct EncoderDeleter {
  void operator()(FLAC__StreamEncoder* e) const { FLAC__stream_encoder_delete(e); }
};
using Encoder = std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter>;

std::unexpected<Error> os_failure() { return std::unexpected(Error::from_errno(errno)); }

std::unexpected<Error> encoder_failure(const FLAC__StreamEncoder* encoder) {
  return std::unexpected(Error::flac_encode(FLAC__stream_encoder_get_resolved_state_string(encoder)));
}

// "fLaC", STREAMINFO's block header and STREAMINFO, then the SEEKTABLE, the
// last metadata block: `points` and placeholders for the room left.
std::array<std::uint8_t, kMetadataBytes> stream_header(const FLAC__StreamMetadata_StreamInfo& info,
                                                       std::span<const SeekPoint> points) {
  std::array<std::uint8_t, kMetadataBytes> h{};
  std::memcpy(h.data(), "fLaC", 4);
  h[4] = 0;  // type STREAMINFO, not the last block
  h[5] = 0;
  h[6] = 0;
  h[7] = kStreamInfoBytes;
  constexpr auto put = put_big_endian;
  std::uint8_t* s = h.data() + 8;
  put(s, info.min_blocksize, 2);
  put(s + 2, info.max_blocksize, 2);
  put(s + 4, info.min_framesize, 3);
  put(s + 7, info.max_framesize, 3);
  // 20 bits rate, 3 bits channels - 1, 5 bits bits per sample - 1, 36 bits total samples.
  std::uint64_t packed = std::uint64_t{info.sample_rate} << 44 | std::uint64_t{info.channels - 1} << 41 |
                         std::uint64_t{info.bits_per_sample - 1} << 36 | (info.total_samples & 0xF'FFFF'FFFFULL);
  put(s + 10, packed, 8);
  std::memcpy(s + 18, info.md5sum, 16);
  std::uint8_t* table = h.data() + kHeaderBytes;
  table[0] = 0x80 | kSeekTableType;  // the last metadata block
  put(table + 1, kSeekTableBytes, 3);
  put_seek_points(table + 4, points, kSeekPoints);
  return h;
}

// One pass without branches, which the compiler turns into vector code: a
// 16-bit value moved up by 32,768 has no bit above the lowest 16.
bool fit_in_16_bits(std::span<const std::int32_t> samples) {
  std::uint32_t above = 0;
  for (std::int32_t s : samples) above |= static_cast<std::uint32_t>(s) + 32768u;
  return above >> 16 == 0;
}

FLAC__StreamMetadata_StreamInfo provisional_info(std::uint32_t rate) {
  FLAC__StreamMetadata_StreamInfo info{};
  info.min_blocksize = kBlockSize;
  info.max_blocksize = kBlockSize;
  info.sample_rate = rate;
  info.channels = 1;
  info.bits_per_sample = 16;
  return info;
}

}  // namespace

struct FlacWriter::State {
  std::uint32_t rate = 0;
  int fd = -1;
  std::vector<std::uint8_t> buffer;
  std::optional<Error> write_error;
  std::optional<FLAC__StreamMetadata_StreamInfo> final_info;
  bool closing = false;
  std::uint64_t frames = 0;
  std::optional<SeekPoints> seek_points;
  Encoder encoder;  // declared last: it is deleted first, while the state it calls back into is whole

  ~State() {
    closing = true;
    encoder.reset();
    if (fd >= 0) ::close(fd);
  }

  Result<void> write_all(const std::uint8_t* bytes, std::size_t n) {
    while (n > 0) {
      ssize_t done = ::write(fd, bytes, n);
      if (done < 0 && errno == EINTR) continue;
      if (done < 0) return os_failure();
      bytes += done;
      n -= static_cast<std::size_t>(done);
    }
    return {};
  }

  Result<void> flush() {
    QARN_CHECK(write_all(buffer.data(), buffer.size()));
    buffer.clear();
    return {};
  }

  Result<void> append(const std::uint8_t* bytes, std::size_t n) {
    if (buffer.size() + n > kFileBufferBytes) QARN_CHECK(flush());
    if (n >= kFileBufferBytes) return write_all(bytes, n);
    buffer.insert(buffer.end(), bytes, bytes + n);
    return {};
  }

  // Frames carry samples; libFLAC's own metadata writes carry none and are dropped.
  static FLAC__StreamEncoderWriteStatus on_write(const FLAC__StreamEncoder*, const FLAC__byte bytes[], size_t n,
                                                 uint32_t samples, uint32_t, void* client) {
    auto* self = static_cast<State*>(client);
    if (samples == 0 || self->closing) return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    if (auto ok = self->append(bytes, n); !ok) {
      self->write_error = ok.error();
      return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    self->note_frame(n, samples);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
  }

  // libFLAC hands over each frame whole, in one write.
  void note_frame(std::size_t n, std::uint32_t samples) { seek_points->note_frame(frames++ * kBlockSize, n, samples); }

  static void on_metadata(const FLAC__StreamEncoder*, const FLAC__StreamMetadata* metadata, void* client) {
    if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO) {
      static_cast<State*>(client)->final_info = metadata->data.stream_info;
    }
  }

  // The encoder's failure, or the file error that made it fail.
  std::unexpected<Error> failure() const {
    if (write_error) return std::unexpected(*write_error);
    return encoder_failure(encoder.get());
  }
};

FlacWriter::FlacWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
FlacWriter::FlacWriter(FlacWriter&&) noexcept = default;
FlacWriter& FlacWriter::operator=(FlacWriter&&) noexcept = default;
FlacWriter::~FlacWriter() = default;

Result<FlacWriter> FlacWriter::create(const std::filesystem::path& path, std::uint32_t sample_rate) {
  auto state = std::make_unique<State>();
  state->rate = sample_rate;
  state->encoder.reset(FLAC__stream_encoder_new());
  FLAC__StreamEncoder* e = state->encoder.get();
  if (!e) return std::unexpected(Error::flac_encode("cannot create the encoder"));
  // Everything else stays at the encoder's defaults.
  FLAC__stream_encoder_set_channels(e, 1);
  FLAC__stream_encoder_set_bits_per_sample(e, 16);
  FLAC__stream_encoder_set_sample_rate(e, sample_rate);
  FLAC__stream_encoder_set_blocksize(e, kBlockSize);
  // The configuration is checked before any file is touched.
  FLAC__StreamEncoderInitStatus status =
      FLAC__stream_encoder_init_stream(e, State::on_write, nullptr, nullptr, State::on_metadata, state.get());
  if (status == FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR) return encoder_failure(e);
  if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    return std::unexpected(Error::flac_encode(FLAC__StreamEncoderInitStatusString[status]));
  }

  state->fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (state->fd < 0) return os_failure();
  state->buffer.reserve(kFileBufferBytes);
  state->seek_points.emplace(sample_rate, kBlockSize);
  auto header = stream_header(provisional_info(sample_rate), {});
  QARN_CHECK(state->append(header.data(), header.size()));
  return FlacWriter(std::move(state));
}

Result<void> FlacWriter::push(std::span<const std::int32_t> samples) {
  // libFLAC would encode a wider value into a stream that decodes wrongly.
  if (!fit_in_16_bits(samples)) {
    const auto wide = std::ranges::find_if(samples, [](std::int32_t s) { return s < -32768 || s > 32767; });
    return std::unexpected(Error::flac_encode(fmt::format("sample {} does not fit in 16 bits", *wide)));
  }
  if (samples.empty()) return {};
  // A mono stream's one channel is the samples as they are: libFLAC copies
  // them in whole, where its interleaved entry point takes them one by one.
  const FLAC__int32* const channels[] = {samples.data()};
  if (!FLAC__stream_encoder_process(state_->encoder.get(), channels, static_cast<uint32_t>(samples.size()))) {
    return state_->failure();
  }
  return {};
}

Result<void> FlacWriter::finish() && {
  State& s = *state_;
  if (!FLAC__stream_encoder_finish(s.encoder.get())) return s.failure();
  if (!s.final_info) return std::unexpected(Error::flac_encode("the encoder reported no stream information"));
  FLAC__StreamMetadata_StreamInfo info = *s.final_info;
  // Also a stream shorter than one block declares the fixed block size.
  info.min_blocksize = kBlockSize;
  info.max_blocksize = kBlockSize;
  // With no frame written libFLAC leaves its start values (min 2^24 - 1,
  // max 0); the format's "not known" is 0 for both.
  if (info.total_samples == 0) {
    info.min_framesize = 0;
    info.max_framesize = 0;
  }
  QARN_CHECK(s.flush());
  auto header = stream_header(info, s.seek_points->points());
  if (::pwrite(s.fd, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size())) return os_failure();
  if (::fsync(s.fd) != 0) return os_failure();
  int fd = std::exchange(s.fd, -1);
  if (::close(fd) != 0) return os_failure();
  return {};
}

Result<void> encode_wav(const std::filesystem::path& wav, const std::filesystem::path& flac) {
  auto reader = QARN_TRY(pcm_wav::Reader::open(wav));
  const pcm_wav::Spec& spec = reader.spec();
  if (spec.channels != 1 || spec.bits_per_sample != 16 || spec.format != pcm_wav::SampleFormat::Int) {
    return std::unexpected(Error::unsupported(fmt::format("expected 16-bit mono PCM WAV, got {} ch {}-bit {}",
                                                          spec.channels, spec.bits_per_sample,
                                                          spec.format == pcm_wav::SampleFormat::Int ? "Int" : "Float")));
  }
  auto writer = QARN_TRY(FlacWriter::create(flac, spec.sample_rate));
  std::vector<std::int16_t> run(kReadSamples);
  std::vector<std::int32_t> widened(kReadSamples);
  while (true) {
    std::size_t n = QARN_TRY(reader.read_i16(run));
    if (n == 0) break;
    std::copy_n(run.begin(), n, widened.begin());
    QARN_CHECK(writer.push(std::span(widened).first(n)));
  }
  return std::move(writer).finish();
}

}  // namespace qarn_audio::flac
