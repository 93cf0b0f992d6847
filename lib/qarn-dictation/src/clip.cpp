#include "qarn_dictation/clip.hpp"

#include <fmt/format.h>
#include <fmt/std.h>

#include "qarn_engine_proto/client.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_dictation::clip {

Result<std::uint64_t> clip_ms(const std::filesystem::path& path) {
  std::error_code ec;
  const std::string shown = qarn_support::lossy_utf8(path.string());
  if (!std::filesystem::is_regular_file(path, ec)) return std::unexpected(Error::audio(fmt::format("no clip at {}", shown)));
  const auto length = qarn_engine_proto::audio_len(path);
  if (!length)
    return std::unexpected(
        Error::audio(fmt::format("unreadable clip {} (not a WAV or FLAC with a length)", shown)));
  return static_cast<std::uint64_t>(length->count());
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  const auto passed = std::chrono::steady_clock::now() - since;
  if (passed.count() <= 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(passed).count());
}

std::string raw(const std::vector<qarn_engine_proto::Word>& words) {
  std::string joined;
  for (const auto& word : words) {
    const std::string_view text = qarn_support::trim(word.text);
    if (text.empty()) continue;
    if (!joined.empty()) joined.push_back(' ');
    joined.append(text);
  }
  return joined;
}

}  // namespace qarn_dictation::clip
