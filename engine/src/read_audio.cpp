// Reading a request's audio file into 16 kHz mono samples.
//
// Until the audio library's general decoder is available, the engine reads
// 16-bit PCM WAV files itself and converts them with the library's 16 kHz
// mono converter.
#include <fmt/core.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

#include "corvane_engine/engine.hpp"
#include "qarn_audio/resample.hpp"

namespace corvane_engine {
namespace {

std::uint32_t le32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
std::uint16_t le16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

qarn_audio::Result<std::vector<float>> decode_wav(const std::string& path) {
  using qarn_audio::Error;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(Error::io("cannot open the file"));
  std::ostringstream all;
  all << in.rdbuf();
  const std::string bytes = std::move(all).str();
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
    return std::unexpected(Error::decode("not a WAV file"));
  std::uint16_t channels = 0, bits = 0, format = 0;
  std::uint32_t rate = 0;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const std::uint64_t size = le32(bytes, at + 4);
    const std::size_t body = at + 8;
    if (id == "fmt " && size >= 16 && body + 16 <= bytes.size()) {
      format = le16(bytes, body);
      channels = le16(bytes, body + 2);
      rate = le32(bytes, body + 4);
      bits = le16(bytes, body + 14);
    } else if (id == "data") {
      if (format != 1 || bits != 16 || channels == 0)
        return std::unexpected(Error::unsupported(fmt::format("WAV format {} with {}-bit samples", format, bits)));
      const std::size_t end = std::min<std::uint64_t>(bytes.size(), body + size);
      std::vector<float> interleaved;
      interleaved.reserve((end - body) / 2);
      for (std::size_t i = body; i + 1 < end; i += 2)
        interleaved.push_back(static_cast<float>(static_cast<std::int16_t>(le16(bytes, i))) / 32768.0f);
      auto converter = QARN_TRY(qarn_audio::resample::ToMono16k::create(rate, channels));
      std::vector<float> out;
      QARN_CHECK(converter.push(interleaved, out));
      QARN_CHECK(converter.flush(out));
      return out;
    }
    at = body + size + (size & 1);
  }
  return std::unexpected(Error::decode("no audio data"));
}

}  // namespace

Outcome<std::vector<float>> read_audio(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return failed(fmt::format("audio file not found: {}", path));
  auto samples = decode_wav(path);
  if (!samples) return failed(fmt::format("cannot decode {}", path), samples.error().message());
  if (samples->empty()) return failed(fmt::format("audio file has no samples: {}", path));
  return std::move(*samples);
}

}  // namespace corvane_engine
