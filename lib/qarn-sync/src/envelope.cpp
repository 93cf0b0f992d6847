#include "qarn_sync/envelope.hpp"

#include "qarn_core/library/ulid.hpp"
#include "qarn_sync/entity_kind.hpp"

namespace qarn_sync::envelope {
namespace {

constexpr char kWholeTag = 0x01;
constexpr char kPieceTag = 0x02;
constexpr std::size_t kIdBytes = 26;
constexpr std::size_t kPieceHeader = 1 + kIdBytes + 4 + 4;

void put_u32(std::vector<char>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}

std::uint32_t get_u32(std::string_view bytes) {
  std::uint32_t value = 0;
  for (char c : bytes) value = (value << 8) | static_cast<unsigned char>(c);
  return value;
}

unsigned __int128 number_of(const qarn_core::Ulid& id) {
  unsigned __int128 value = 0;
  for (auto b : id.bytes) value = (value << 8) | b;
  return value;
}

Result<FrameContent> unknown_layout() {
  return std::unexpected(SyncError::protocol("a sealed op has an unknown layout"));
}

}  // namespace

std::optional<std::string> piece_id(std::string_view op_id, std::uint32_t index) {
  auto id = qarn_core::Ulid::parse(op_id);
  if (!id) return std::nullopt;
  const unsigned __int128 base = number_of(*id);
  const unsigned __int128 step = static_cast<unsigned __int128>(index) + 1;
  if (base > ~static_cast<unsigned __int128>(0) - step) return std::nullopt;
  unsigned __int128 value = base + step;
  qarn_core::Ulid out;
  for (int i = 15; i >= 0; --i) {
    out.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value & 0xff);
    value >>= 8;
  }
  return out.str();
}

Result<std::vector<Frame>> frames(std::string_view op_id, std::string_view json) {
  std::vector<Frame> out;
  if (json.size() <= kMaxFrameJson) {
    std::vector<char> bytes;
    bytes.reserve(1 + json.size());
    bytes.push_back(kWholeTag);
    bytes.insert(bytes.end(), json.begin(), json.end());
    out.push_back(Frame{std::string(op_id), qarn_core::Secret(std::move(bytes))});
    return out;
  }
  const std::size_t count = (json.size() + kMaxFrameJson - 1) / kMaxFrameJson;
  if (count > kMaxPieces) return std::unexpected(SyncError::protocol("an op is too large to send"));
  if (!is_ulid(op_id)) return std::unexpected(SyncError::protocol("an op id is not a ULID"));
  out.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    auto id = piece_id(op_id, static_cast<std::uint32_t>(k));
    // Frames made so far wipe their bytes as `out` goes.
    if (!id) return std::unexpected(SyncError::protocol("an op id is too large to split"));
    const auto stretch = json.substr(k * kMaxFrameJson, kMaxFrameJson);
    std::vector<char> bytes;
    bytes.reserve(kPieceHeader + stretch.size());
    bytes.push_back(kPieceTag);
    bytes.insert(bytes.end(), op_id.begin(), op_id.end());
    put_u32(bytes, static_cast<std::uint32_t>(k));
    put_u32(bytes, static_cast<std::uint32_t>(count));
    bytes.insert(bytes.end(), stretch.begin(), stretch.end());
    out.push_back(Frame{std::move(*id), qarn_core::Secret(std::move(bytes))});
  }
  return out;
}

Result<FrameContent> parse(std::string_view bytes) {
  if (bytes.empty()) return unknown_layout();
  if (bytes[0] == kWholeTag) return Whole{bytes.substr(1)};
  if (bytes[0] != kPieceTag || bytes.size() < kPieceHeader + 1) return unknown_layout();
  const auto op_id = bytes.substr(1, kIdBytes);
  const auto index = get_u32(bytes.substr(1 + kIdBytes, 4));
  const auto count = get_u32(bytes.substr(1 + kIdBytes + 4, 4));
  if (!is_ulid(op_id) || count > kMaxPieces || index >= count) return unknown_layout();
  return Piece{op_id, index, count, bytes.substr(kPieceHeader)};
}

}  // namespace qarn_sync::envelope
