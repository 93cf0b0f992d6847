// The MP4 edit list, read straight from the file's boxes. The decoder is told
// to ignore edit lists (see mono_reader.cpp) so that this one rule decides how
// many priming frames are skipped and where the presented audio ends.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "qarn_audio/import.hpp"
#include "import/mp4_boxes.hpp"

namespace qarn_audio::import {
namespace {

class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~ReadOnlyFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  std::optional<std::uint64_t> size() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
  }

  // Exactly N bytes at an absolute offset, or nothing.
  template <std::size_t N>
  std::optional<std::array<std::uint8_t, N>> read_at(std::uint64_t offset) const {
    std::array<std::uint8_t, N> out{};
    if (fd_ < 0 || offset > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    std::size_t done = 0;
    while (done < N) {
      ssize_t n = ::pread(fd_, out.data() + done, N - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      done += static_cast<std::size_t>(n);
    }
    return out;
  }

  std::optional<std::uint8_t> u8_at(std::uint64_t offset) const {
    auto b = read_at<1>(offset);
    if (!b) return std::nullopt;
    return (*b)[0];
  }
  std::optional<std::uint32_t> u32_at(std::uint64_t offset) const {
    auto b = read_at<4>(offset);
    if (!b) return std::nullopt;
    return std::uint32_t{(*b)[0]} << 24 | std::uint32_t{(*b)[1]} << 16 | std::uint32_t{(*b)[2]} << 8 | (*b)[3];
  }
  std::optional<std::uint64_t> u64_at(std::uint64_t offset) const {
    auto hi = u32_at(offset), lo = u32_at(offset + 4);
    if (!hi || !lo) return std::nullopt;
    return std::uint64_t{*hi} << 32 | *lo;
  }

 private:
  int fd_;
};

struct Box {
  std::array<char, 4> type{};
  std::uint64_t payload = 0;
  std::uint64_t end = 0;

  bool is(std::string_view t) const { return std::string_view(type.data(), 4) == t; }
};

// The sibling boxes in [begin, end). A box that would pass the end of the
// range, or whose size is below its header, stops the walk.
std::vector<Box> children(const ReadOnlyFile& f, std::uint64_t begin, std::uint64_t end) {
  std::vector<Box> boxes;
  std::uint64_t at = begin;
  while (at + 8 <= end) {
    auto size32 = f.u32_at(at);
    auto type = f.read_at<4>(at + 4);
    if (!size32 || !type) break;
    Box box;
    std::memcpy(box.type.data(), type->data(), 4);
    std::uint64_t size = *size32;
    std::uint64_t header = 8;
    if (size == 1) {
      auto size64 = f.u64_at(at + 8);
      if (!size64) break;
      size = *size64;
      header = 16;
    } else if (size == 0) {
      size = end - at;
    }
    if (size < header || size > end - at) break;
    box.payload = at + header;
    box.end = at + size;
    boxes.push_back(box);
    at = box.end;
  }
  return boxes;
}

std::optional<Box> first(const std::vector<Box>& boxes, std::string_view type) {
  for (const auto& b : boxes) {
    if (b.is(type)) return b;
  }
  return std::nullopt;
}

std::optional<Box> first_in(const ReadOnlyFile& f, const Box& parent, std::string_view type) {
  return first(children(f, parent.payload, parent.end), type);
}

// The 32-bit field of "mvhd", "mdhd" and "tkhd" at offset 12 (version 0) or 20 (version 1).
std::optional<std::uint32_t> versioned_u32(const ReadOnlyFile& f, const Box& box) {
  auto version = f.u8_at(box.payload);
  if (!version) return std::nullopt;
  return f.u32_at(box.payload + (*version == 1 ? 20 : 12));
}

struct EditEntry {
  std::uint64_t segment_duration;
  std::int64_t media_time;
};

std::optional<std::vector<EditEntry>> edit_entries(const ReadOnlyFile& f, const Box& elst) {
  auto version = f.u8_at(elst.payload);
  auto count = f.u32_at(elst.payload + 4);
  if (!version || !count) return std::nullopt;
  std::uint64_t entry_size = *version == 1 ? 20 : 12;
  std::vector<EditEntry> entries;
  for (std::uint64_t i = 0; i < *count; ++i) {
    std::uint64_t at = elst.payload + 8 + i * entry_size;
    if (at + entry_size > elst.end) return std::nullopt;
    if (*version == 1) {
      auto duration = f.u64_at(at), time = f.u64_at(at + 8);
      if (!duration || !time) return std::nullopt;
      entries.push_back({*duration, static_cast<std::int64_t>(*time)});
    } else {
      auto duration = f.u32_at(at), time = f.u32_at(at + 4);
      if (!duration || !time) return std::nullopt;
      entries.push_back({*duration, static_cast<std::int32_t>(*time)});
    }
  }
  return entries;
}

// Empty edits (negative media time) may come before the one real edit but
// not after it; two real edits are not a plain trim and are not honoured.
std::optional<EditEntry> single_edit(const std::vector<EditEntry>& entries) {
  std::size_t i = 0;
  while (i < entries.size() && entries[i].media_time < 0) ++i;
  if (i == entries.size()) return std::nullopt;
  for (std::size_t k = i + 1; k < entries.size(); ++k) {
    if (entries[k].media_time >= 0) return std::nullopt;
  }
  return entries[i];
}

}  // namespace

bool mp4_missing_moov(const std::filesystem::path& path) {
  ReadOnlyFile f(path);
  auto size = f.size();
  if (!size) return false;
  auto top = children(f, 0, *size);
  return !top.empty() && top.front().is("ftyp") && !first(top, "moov");
}

std::optional<Mp4Edit> mp4_edit(const std::filesystem::path& path, std::uint32_t track_id) {
  ReadOnlyFile f(path);
  auto size = f.size();
  if (!size) return std::nullopt;
  auto top = children(f, 0, *size);
  if (top.empty() || !top.front().is("ftyp")) return std::nullopt;
  auto moov = first(top, "moov");
  if (!moov) return std::nullopt;
  auto mvhd = first_in(f, *moov, "mvhd");
  if (!mvhd) return std::nullopt;
  auto movie_timescale = versioned_u32(f, *mvhd);
  if (!movie_timescale) return std::nullopt;

  for (const auto& trak : children(f, moov->payload, moov->end)) {
    if (!trak.is("trak")) continue;
    auto trak_boxes = children(f, trak.payload, trak.end);
    auto tkhd = first(trak_boxes, "tkhd");
    if (!tkhd || versioned_u32(f, *tkhd) != track_id) continue;
    auto mdia = first(trak_boxes, "mdia");
    if (!mdia) continue;
    auto mdia_boxes = children(f, mdia->payload, mdia->end);
    auto hdlr = first(mdia_boxes, "hdlr");
    if (!hdlr) continue;
    auto handler = f.read_at<4>(hdlr->payload + 8);
    if (!handler) return std::nullopt;
    if (std::memcmp(handler->data(), "soun", 4) != 0) continue;

    auto mdhd = first(mdia_boxes, "mdhd");
    auto edts = first(trak_boxes, "edts");
    if (!mdhd || !edts) return std::nullopt;
    auto media_timescale = versioned_u32(f, *mdhd);
    auto elst = first_in(f, *edts, "elst");
    if (!media_timescale || !elst) return std::nullopt;
    auto entries = edit_entries(f, *elst);
    if (!entries) return std::nullopt;
    auto edit = single_edit(*entries);
    if (!edit || *movie_timescale == 0 || *media_timescale == 0) return std::nullopt;
    return Mp4Edit{edit->media_time, *media_timescale, edit->segment_duration, *movie_timescale};
  }
  return std::nullopt;
}

}  // namespace qarn_audio::import
