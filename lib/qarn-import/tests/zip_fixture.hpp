// ZIP archives written byte by byte for the Word reader's tests and fuzz
// driver, so that each field of the container can be set or broken exactly.
// Only what the reader looks at is written faithfully (no checksums).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zip_fixture {

inline std::string deflate_raw(std::string_view data) {
  z_stream zs{};
  deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, data.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

struct Entry {
  std::string name;
  std::string data;  // as stored in the archive
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint32_t size = 0;  // the uncompressed size the headers state
};

inline Entry stored(std::string name, std::string data) {
  auto size = static_cast<std::uint32_t>(data.size());
  return {std::move(name), std::move(data), 0, 0, size};
}

inline Entry deflated(std::string name, std::string_view data) {
  return {std::move(name), deflate_raw(data), 8, 0, static_cast<std::uint32_t>(data.size())};
}

inline void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
inline void patch32(std::string& s, std::size_t at, std::uint32_t v) {
  std::string b;
  put32(b, v);
  s.replace(at, 4, b);
}

struct Zip {
  std::string bytes;
  std::size_t central = 0;  // offset of the central directory
  std::size_t end = 0;      // offset of the end record
};

inline Zip zip(const std::vector<Entry>& entries, std::string_view comment = "") {
  Zip z;
  std::string dir;
  for (const auto& e : entries) {
    const auto offset = static_cast<std::uint32_t>(z.bytes.size());
    z.bytes += "PK\x03\x04";
    put16(z.bytes, 20);
    put16(z.bytes, e.flags);
    put16(z.bytes, e.method);
    put32(z.bytes, 0);  // time and date
    put32(z.bytes, 0);  // crc, not checked
    put32(z.bytes, static_cast<std::uint32_t>(e.data.size()));
    put32(z.bytes, e.size);
    put16(z.bytes, static_cast<std::uint32_t>(e.name.size()));
    put16(z.bytes, 0);
    z.bytes += e.name + e.data;

    dir += "PK\x01\x02";
    put16(dir, 20);
    put16(dir, 20);
    put16(dir, e.flags);
    put16(dir, e.method);
    put32(dir, 0);
    put32(dir, 0);
    put32(dir, static_cast<std::uint32_t>(e.data.size()));
    put32(dir, e.size);
    put16(dir, static_cast<std::uint32_t>(e.name.size()));
    put16(dir, 0);
    put16(dir, 0);
    put16(dir, 0);
    put16(dir, 0);
    put32(dir, 0);
    put32(dir, offset);
    dir += e.name;
  }
  z.central = z.bytes.size();
  z.bytes += dir;
  z.end = z.bytes.size();
  z.bytes += "PK\x05\x06";
  put16(z.bytes, 0);
  put16(z.bytes, 0);
  put16(z.bytes, static_cast<std::uint32_t>(entries.size()));
  put16(z.bytes, static_cast<std::uint32_t>(entries.size()));
  put32(z.bytes, static_cast<std::uint32_t>(dir.size()));
  put32(z.bytes, static_cast<std::uint32_t>(z.central));
  put16(z.bytes, static_cast<std::uint32_t>(comment.size()));
  z.bytes += comment;
  return z;
}

}  // namespace zip_fixture
