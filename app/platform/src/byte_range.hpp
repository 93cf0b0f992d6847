// Which bytes of a file a request's Range header asks for, as the media
// server answers it: the whole file, one part, or nothing it can give. A
// single range of bytes is served; anything else (another unit, several
// ranges, a header that does not parse) is read as no Range at all, which
// HTTP allows and which the media player takes as the whole file.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane::platform::byte_range {

enum class Kind { Whole, Part, Unsatisfiable };

struct Answer {
  Kind kind = Kind::Whole;
  // The part's first and last byte, both included; the whole file for Whole.
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  friend bool operator==(const Answer&, const Answer&) = default;
};

// The answer to `header` (absent: none was sent) for a file of `size` bytes.
Answer answer(std::optional<std::string_view> header, std::uint64_t size);

}  // namespace corvane::platform::byte_range
