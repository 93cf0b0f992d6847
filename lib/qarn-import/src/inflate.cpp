#include "inflate.hpp"

#include <algorithm>
#include <climits>
#include <memory>

#include <zlib.h>

namespace qarn_import {
namespace {

struct InflateEnd {
  void operator()(z_stream* zs) const {
    inflateEnd(zs);
    delete zs;
  }
};
using Stream = std::unique_ptr<z_stream, InflateEnd>;

Stream open_raw() {
  auto* zs = new z_stream{};
  // Negative window bits: raw deflate, no header or checksum.
  if (inflateInit2(zs, -MAX_WBITS) != Z_OK) {
    delete zs;
    return nullptr;
  }
  return Stream(zs);
}

}  // namespace

qarn_support::Result<std::string, InflateFailure> inflate_raw(std::string_view data, std::size_t limit) {
  if (data.size() > UINT_MAX) return std::unexpected(InflateFailure::TooLarge);
  Stream zs = open_raw();
  if (!zs) return std::unexpected(InflateFailure::Damaged);
  zs->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs->avail_in = static_cast<uInt>(data.size());

  // One byte past the limit tells "exactly the limit" from "more".
  const std::size_t cap = limit + 1;
  std::string out;
  std::size_t produced = 0;
  while (true) {
    if (produced == out.size()) out.resize(std::min(cap, std::max<std::size_t>(out.size() * 2, 64 * 1024)));
    zs->next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    zs->avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - produced, UINT_MAX));
    const uInt before = zs->avail_out;
    int rc = inflate(zs.get(), Z_NO_FLUSH);
    produced += before - zs->avail_out;
    if (produced > limit) return std::unexpected(InflateFailure::TooLarge);
    if (rc == Z_STREAM_END) break;
    if (rc == Z_OK) continue;
    // Z_BUF_ERROR with input left means the output buffer was full: grow it.
    if (rc == Z_BUF_ERROR && zs->avail_out == 0) continue;
    return std::unexpected(InflateFailure::Damaged);
  }
  out.resize(produced);
  return out;
}

}  // namespace qarn_import
