// The audio of a planned meeting, in the order it is brought into the
// meeting's folder, and whether a meeting already has audio of its own.
#include <array>

#include "importer/apply_steps.hpp"
#include "qarn_core/library/paths.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_core::importer::apply {
namespace {

// Names of the files a meeting folder holds once its audio arrived: tracks
// and mixes, and the files the import decodes ("import.*").
constexpr std::array<std::string_view, 6> kAudioNames = {"mic.wav",  "mic.flac",   "mix.flac",
                                                         "system.wav", "mixed.flac", "system.flac"};
constexpr std::string_view kImportedPrefix = "import.";

bool audio_name(const std::filesystem::path& name) {
  const std::string text =
      qarn_support::ascii_lower(qarn_support::lossy_utf8(name.native(), qarn_support::Replacement::maximal_subpart));
  if (text.starts_with(kImportedPrefix)) return true;
  for (const auto known : kAudioNames)
    if (text == known) return true;
  return false;
}

}  // namespace

// A Meetily recording with separate microphone and system files brings them
// in first, as two tracks; otherwise its one file leads. The plan's other
// audio follows, leaving out the recording's own files.
MeetingAudio audio_of(const Ctx& ctx, const pair::PlannedMeeting& planned) {
  const scan::Item* recording = planned.recording ? ctx.item(*planned.recording) : nullptr;
  if (!recording || recording->bundle != scan::Bundle::Meetily || !recording->recording)
    return {planned.audio, std::nullopt};
  const auto& files = *recording->recording;
  MeetingAudio audio;
  if (files.mic_file && files.system_file && *files.mic_file != *files.system_file) {
    audio.paths = {*files.mic_file, *files.system_file};
    audio.pair = MicAndSystem{*files.mic_file, *files.system_file};
  } else {
    for (const auto* file : {&files.audio_file, &files.mic_file, &files.system_file})
      if (*file) {
        audio.paths = {**file};
        break;
      }
  }
  for (const auto& path : planned.audio)
    if (path != files.audio_file && path != files.mic_file && path != files.system_file) audio.paths.push_back(path);
  return audio;
}

PendingAudio pending(const pair::PlannedMeeting& planned, const std::string& meeting_id, MeetingAudio audio) {
  return {planned.segment, meeting_id, std::move(audio.paths), std::move(audio.pair)};
}

repo::Source source_of(const MeetingAudio& audio) {
  return audio.pair ? repo::Source::imported_recording : repo::Source::import;
}

Result<repo::Status> status_of(Conn& conn, const std::string& meeting_id) {
  const auto text = QARN_TRY(conn.query_one("SELECT status FROM meetings WHERE id = ?1", {meeting_id},
                                            [](const Row& row) { return row.strict_text(0); }));
  return repo::parse_status(text);
}

// Tracks, a running transcription, or audio files already in the meeting's
// folder (an import whose decode finished but whose tracks are not yet
// written) all mean the audio is there.
Result<bool> has_audio(Conn& conn, const std::optional<std::filesystem::path>& data_dir,
                       const std::string& meeting_id) {
  if (QARN_TRY(conn.query_int64("SELECT EXISTS(SELECT 1 FROM tracks WHERE meeting_id = ?1)", {meeting_id})))
    return true;
  const auto status = QARN_TRY(conn.query_one("SELECT status FROM meetings WHERE id = ?1", {meeting_id},
                                              [](const Row& row) { return row.text(0); }));
  if (status == repo::to_text(repo::Status::processing)) return true;
  if (!data_dir) return false;
  const auto folder = paths::meeting_dir_in(*data_dir, meeting_id);
  if (!folder) return false;
  std::error_code error;
  std::filesystem::directory_iterator entries(*folder, error);
  if (error) return false;
  for (const auto end = std::filesystem::directory_iterator(); entries != end; entries.increment(error)) {
    if (error) return false;
    if (audio_name(entries->path().filename())) return true;
  }
  return false;
}

}  // namespace qarn_core::importer::apply
