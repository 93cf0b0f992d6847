// The audio stage of a folder import: a pending meeting's recording is
// copied byte for byte as "import.<ext>" when it is a whole audio file of a
// kind the pipeline reads, decoded to "import.wav" when only a part of it
// belongs to the meeting or the kind needs decoding, and decoded to
// "mic.wav" and "system.wav" for a recording folder with two tracks. A
// recording the library's disk has no room for is not begun, and a partial
// file never stays behind.
#include <system_error>

#include "corvane/commands/import.hpp"
#include "corvane/commands/import_dir.hpp"
#include "corvane/commands/import_room.hpp"
#include "qarn_core/importer/apply.hpp"
#include "qarn_support/saturating.hpp"
#include "qarn_audio/import.hpp"
#include "qarn_core/library/paths.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/repo/tracks.hpp"
#include "qarn_log/log.hpp"

namespace corvane::commands::import_dir {

namespace {

namespace fs = std::filesystem;
using import::kTarget;
using Window = std::pair<std::int64_t, std::int64_t>;

void remove_quietly(const fs::path& path) {
  std::error_code error;
  if (!fs::remove(path, error) && error && error != std::errc::no_such_file_or_directory)
    qarn_log::warn(kTarget, "import: a partial file could not be removed: {}", error.message());
}

std::string audio_error(const qarn_audio::Error& error, const std::string& meeting_id) {
  qarn_log::warn(kTarget, "import: meeting {}: a recording could not be read", meeting_id);
  return std::string(qarn_audio::import::is_truncation(error) ? import::kCutShort : import::kNotAudio);
}

bool is_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

Answered<void> decode_into(const fs::path& source, const fs::path& target, const std::optional<Window>& window,
                           const std::string& meeting_id) {
  auto decoded = window ? qarn_audio::import::decode_range_to_wav(source, target, window->first, window->second)
                        : qarn_audio::import::decode_to_wav(source, target);
  if (!decoded) {
    remove_quietly(target);
    if (decoded.error().no_room()) {
      qarn_log::error(kTarget, "import: meeting {}: decode failed on a full disk: {}", meeting_id,
                      decoded.error().message());
      return std::unexpected(std::string(import::kDiskFullOnImport));
    }
    return std::unexpected(audio_error(decoded.error(), meeting_id));
  }
  if (window && *decoded == 0) {
    remove_quietly(target);
    return std::unexpected(std::string(kNoAudioInWindow));
  }
  return {};
}

// Places the meeting's one recording; answers the placed file's name.
Answered<std::string> place_single(const fs::path& file, const fs::path& folder, const std::optional<Window>& window,
                                   const std::string& meeting_id, const import::FreeSpace& free_space) {
  if (!is_file(file)) return std::unexpected(std::string(import::kFileNotFound));
  const auto extension = import::audio_extension(file);
  if (!extension || window) {
    const std::uint64_t decoded = import::decoded_bytes(file, window);
    const std::uint64_t bytes = qarn_support::saturating_add(decoded, import::processing_bytes(decoded));
    if (auto refused = import::room_refusal(folder, bytes, free_space, meeting_id))
      return std::unexpected(std::move(*refused));
    if (auto decoded = decode_into(file, folder / "import.wav", window, meeting_id); !decoded)
      return std::unexpected(std::move(decoded.error()));
    return std::string("import.wav");
  }
  auto probed = qarn_audio::import::probe(file);
  if (!probed) return std::unexpected(audio_error(probed.error(), meeting_id));
  const std::string name = "import." + *extension;
  // A copy an interrupted import left is replaced.
  remove_quietly(folder / name);
  if (auto copied = import::copy_in(file, folder, name, import::decoded_bytes(*probed, file), free_space); !copied)
    return std::unexpected(std::move(copied.error()));
  return name;
}

}  // namespace

Answered<void> put_audio_in(const qarn_core::Db& db, const fs::path& data_dir,
                            const qarn_core::importer::apply::PendingAudio& pending,
                            const import::FreeSpace& free_space) {
  const std::string& id = pending.meeting_id;
  const qarn_core::repo::MeetingRepo meetings(db);
  auto meeting = meetings.get(id);
  if (!meeting) return std::unexpected(db_error(meeting.error()));
  if (!*meeting) return std::unexpected(std::string(kMeetingGone));
  auto folder = qarn_core::paths::meeting_dir_in(data_dir, id);
  if (!folder) return std::unexpected(db_error(folder.error()));
  std::error_code made;
  fs::create_directories(*folder, made);
  if (made) {
    qarn_log::error(kTarget, "import: meeting {}: cannot make its folder: {}", id, made.message());
    return std::unexpected(std::string(import::kCopyFailed));
  }
  const std::size_t used = pending.mic_system ? 2 : 1;
  if (pending.paths.size() > used)
    qarn_log::info(kTarget, "import: meeting {}: {} recording(s) not transcribed", id, pending.paths.size() - used);

  if (pending.mic_system) {
    const fs::path mic = *folder / "mic.wav";
    const fs::path system = *folder / "system.wav";
    if (!is_file(pending.mic_system->mic) || !is_file(pending.mic_system->system))
      return std::unexpected(std::string(import::kFileNotFound));
    const std::uint64_t mic_bytes = import::decoded_bytes(pending.mic_system->mic, pending.segment);
    const std::uint64_t system_bytes = import::decoded_bytes(pending.mic_system->system, pending.segment);
    const std::uint64_t bytes = qarn_support::saturating_add(qarn_support::saturating_add(mic_bytes, system_bytes),
                                                             import::processing_bytes(mic_bytes, system_bytes));
    if (auto refused = import::room_refusal(*folder, bytes, free_space, id))
      return std::unexpected(std::move(*refused));
    auto decoded = decode_into(pending.mic_system->mic, mic, pending.segment, id);
    if (decoded) decoded = decode_into(pending.mic_system->system, system, pending.segment, id);
    if (!decoded) {
      remove_quietly(mic);
      remove_quietly(system);
      return std::unexpected(std::move(decoded.error()));
    }
  } else {
    if (pending.paths.empty()) return std::unexpected(std::string(import::kFileNotFound));
    auto placed = place_single(pending.paths.front(), *folder, pending.segment, id, free_space);
    if (!placed) return std::unexpected(std::move(placed.error()));
    auto track = qarn_core::repo::TrackRepo(db).upsert(
        qarn_core::repo::NewTrack{.meeting_id = id, .kind = qarn_core::repo::TrackKind::Mixed, .file = *placed});
    if (!track) {
      remove_quietly(*folder / *placed);
      return std::unexpected(db_error(track.error()));
    }
  }
  if (auto marked = meetings.set_status(id, qarn_core::repo::Status::processing, std::nullopt); !marked)
    return std::unexpected(db_error(marked.error()));
  return {};
}

}  // namespace corvane::commands::import_dir
