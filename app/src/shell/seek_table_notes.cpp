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

// A note holds four numbers; anything longer was not written by the pass.
constexpr std::uint64_t kNoteMaxBytes = 128;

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
  return note;
}

}  // namespace

std::optional<Identity> identity_of(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return Identity{.size = static_cast<std::uint64_t>(st.st_size),
                  .inode = static_cast<std::uint64_t>(st.st_ino),
                  .modified_ns = st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec};
}

std::optional<Note> current_note(const fs::path& recording, const std::optional<Identity>& now) {
  auto note = read_note(recording);
  if (!note || !now || note->file != *now) return std::nullopt;
  return note;
}

void write_note(const fs::path& recording, const Identity& file, std::optional<std::uint64_t> playable_ms) {
  const std::string text = fmt::format("{} {} {} {}\n", file.size, file.inode, file.modified_ns, playable_ms.value_or(0));
  if (auto written = qarn_core::write_file_atomic(note_of(recording), text, 0600); !written) {
    qarn_log::warn(kTarget, "cannot note that {} gets no seek table: {}", recording.string(), written.error().message());
  }
}

}  // namespace corvane::seek_tables
