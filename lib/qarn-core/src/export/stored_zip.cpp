#include "stored_zip.hpp"

#include <zlib.h>

#include <cstdint>

namespace qarn_core::export_ {
namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint16_t kVersion = 20;           // 2.0: stored entries
constexpr std::uint16_t kUtf8Names = 0x0800;     // general purpose bit 11
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDosTime = 0;            // 00:00:00
constexpr std::uint16_t kDosDate = 33;           // 1980-01-01: (0 << 9) | (1 << 5) | 1

void put16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(value >> 16));
}

std::uint32_t crc_of(std::string_view content) {
  return static_cast<std::uint32_t>(
      ::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
}

// The fields from "version needed" to "extra field length", which the local
// and the central header share.
void put_common(std::string& out, const StoredEntry& entry, std::uint32_t crc) {
  put16(out, kVersion);
  put16(out, kUtf8Names);
  put16(out, kStored);
  put16(out, kDosTime);
  put16(out, kDosDate);
  put32(out, crc);
  put32(out, static_cast<std::uint32_t>(entry.content.size()));
  put32(out, static_cast<std::uint32_t>(entry.content.size()));
  put16(out, static_cast<std::uint16_t>(entry.name.size()));
  put16(out, 0);
}

}  // namespace

std::string stored_zip(const std::vector<StoredEntry>& entries) {
  std::string archive;
  std::string central;
  for (const auto& entry : entries) {
    const auto offset = static_cast<std::uint32_t>(archive.size());
    const std::uint32_t crc = crc_of(entry.content);
    put32(archive, kLocalSignature);
    put_common(archive, entry, crc);
    archive += entry.name;
    archive += entry.content;

    put32(central, kCentralSignature);
    put16(central, kVersion);  // made by
    put_common(central, entry, crc);
    put16(central, 0);  // comment length
    put16(central, 0);  // disk number start
    put16(central, 0);  // internal attributes
    put32(central, 0);  // external attributes
    put32(central, offset);
    central += entry.name;
  }
  const auto central_offset = static_cast<std::uint32_t>(archive.size());
  archive += central;
  const auto count = static_cast<std::uint16_t>(entries.size());
  put32(archive, kEndSignature);
  put16(archive, 0);  // this disk
  put16(archive, 0);  // disk of the central directory
  put16(archive, count);
  put16(archive, count);
  put32(archive, static_cast<std::uint32_t>(central.size()));
  put32(archive, central_offset);
  put16(archive, 0);  // comment length
  return archive;
}

}  // namespace qarn_core::export_
