#include "corvane/shell/seek_table_notes.hpp"

#include <sys/stat.h>

#include <sstream>
#include <string>

#include <fmt/format.h>

#include "corvane/shell/seek_tables.hpp"
#include "qarn_core/library/atomic_file.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/files.hpp"

namespace corvane::seek_tables {
namespace {

namespace fs = std::filesystem;

fs::path note_of(const fs::path& recording) {
  fs::path out = recording;
  out += kNoteSuffix;
  return out;
}

// A note holds four numbers, then three for each seek point (at most the
// 1,024 a table holds); anything longer was not written by the pass.
constexpr std::uint64_t kNoteMaxBytes = 64 << 10;

// Read only when it is a small regular file at its own name: a FIFO put
// there would hold a page's opening (and the pass) in its open, and a link
// could lend one recording another file's note.
std::optional<Note> read_note(const fs::path& recording) {
  const auto text =
      qarn_support::read_regular_file(note_of(recording), {.max_bytes = kNoteMaxBytes, .follow_links = false});
  if (!text) return std::nullopt;
  std::istringstream in(*text);
  Note note;
  if (!(in >> note.file.size >> note.file.inode >> note.file.modified_ns >> note.playable_ms)) return std::nullopt;
  for (qarn_audio::flac::SeekPoint point; in >> point.sample >> point.offset >> point.samples;) note.points.push_back(point);
  // Points cut off or garbled are none: the file is read again for them.
  if (!in.eof()) note.points.clear();
  return note;
}

}  // namespace

std::optional<Identity> identity_of(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return identity_of(st);
}

Identity identity_of(const struct stat& facts) {
  return Identity{.size = static_cast<std::uint64_t>(facts.st_size),
                  .inode = static_cast<std::uint64_t>(facts.st_ino),
                  .modified_ns = facts.st_mtim.tv_sec * 1'000'000'000LL + facts.st_mtim.tv_nsec};
}

std::optional<Note> current_note(const fs::path& recording, const std::optional<Identity>& now) {
  auto note = read_note(recording);
  if (!note || !now || note->file != *now) return std::nullopt;
  return note;
}

void write_note(const fs::path& recording, const Identity& file, std::optional<std::uint64_t> playable_ms,
                std::span<const qarn_audio::flac::SeekPoint> points) {
  std::string text = fmt::format("{} {} {} {}\n", file.size, file.inode, file.modified_ns, playable_ms.value_or(0));
  for (const auto& point : points) text += fmt::format("{} {} {}\n", point.sample, point.offset, point.samples);
  if (auto written = qarn_core::write_file_atomic(note_of(recording), text, 0600); !written) {
    qarn_log::warn(kTarget, "cannot note that {} gets no seek table: {}", recording.string(), written.error().message());
  }
}

}  // namespace corvane::seek_tables
