// Op frames: the unit the push seals and the relay carries. An op's JSON of
// at most 204,800 bytes travels whole under the op's own id; a longer one is
// cut into up to 1024 pieces of that size, each under the id that follows
// the op's id by its index plus one, so the pieces of one op sit next to it
// in the relay's log and a piece copied under another id does not open.
//
// Whole op:  0x01, the JSON.
// Piece:     0x02, the op id (26 ASCII bytes), index and count (4 bytes
//            each, big-endian), then 1 to 204,800 bytes of the JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qarn_core/keys/seal.hpp"
#include "qarn_sync/error.hpp"

namespace qarn_sync {

inline constexpr std::size_t kMaxFrameJson = 204'800;
inline constexpr std::size_t kMaxPieces = 1024;

// One frame before sealing. Its bytes are plaintext and wiped when the frame
// goes, also when making a list of frames fails halfway.
struct Frame {
  std::string id;  // what the frame travels (and is sealed) under
  qarn_core::Secret bytes;
};

namespace envelope {

struct Whole {
  std::string_view json;
};
struct Piece {
  std::string_view op_id;
  std::uint32_t index = 0;
  std::uint32_t count = 0;
  std::string_view bytes;
};
using FrameContent = std::variant<Whole, Piece>;

// The frames of one op, in index order. Protocol "an op is too large to
// send", "an op id is not a ULID" (checked only when the op must be cut) or
// "an op id is too large to split".
Result<std::vector<Frame>> frames(std::string_view op_id, std::string_view json);

// What an opened frame holds; the views point into `bytes`. Protocol "a
// sealed op has an unknown layout" for anything else.
Result<FrameContent> parse(std::string_view bytes);

// The id a piece travels under: the op id read as a 128-bit number plus
// index plus one, in upper case; none when the op id is not a ULID or the
// sum does not fit.
std::optional<std::string> piece_id(std::string_view op_id, std::uint32_t index);

}  // namespace envelope
}  // namespace qarn_sync
