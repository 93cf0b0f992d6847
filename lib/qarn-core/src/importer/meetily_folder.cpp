// A Meetily recording folder: "metadata.json" (the meeting and the names of
// its audio files), "transcripts.json" (the segments) and an optional
// "diarization.json", read as one transcript by the import readers. The
// audio file names are read here: Meetily writes them as full paths on the
// machine that recorded, so only their last component is matched, and only
// against the folder's own files.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

#include "importer/file_names.hpp"
#include "importer/scanner.hpp"
#include "importer/sha256.hpp"
#include "qarn_import/dispatch.hpp"
#include "qarn_import/json.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_core::importer::scan {
namespace {

namespace fs = std::filesystem;
namespace dispatch = qarn_import::dispatch;

// The mixed, microphone and system recording, in the order RecordingAudio
// takes them.
constexpr std::array<std::string_view, 3> kAudioKeys = {"audio_file", "audio_mic_file", "audio_system_file"};
using AudioNames = std::array<std::optional<std::string>, 3>;

std::string_view without_bom(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

// A value counts when it is a string that is not blank. A metadata text
// that is not one JSON object names nothing.
AudioNames audio_names(std::string_view metadata_bytes) {
  AudioNames names;
  auto text = dispatch::decode_text(metadata_bytes);
  if (!text) return names;
  auto json = nlohmann::json::parse(without_bom(*text), nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return names;
  for (std::size_t i = 0; i < kAudioKeys.size(); ++i) {
    auto it = json.find(kAudioKeys[i]);
    if (it == json.end() || !it->is_string()) continue;
    std::string_view value = qarn_support::trim(it->get_ref<const std::string&>());
    if (!value.empty()) names[i] = std::string(value);
  }
  return names;
}

// The last component of a path written on any machine: "/srv/rec/mic.wav",
// "C:\rec\mic.wav" and "mic.wav/" give "mic.wav"; none when nothing names
// a file.
std::optional<std::string_view> last_component(std::string_view name) {
  while (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.remove_suffix(1);
  std::string_view last = name.substr(name.find_last_of("/\\") + 1);
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  return last;
}

std::optional<fs::path> match_audio(const FileList& files, const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  auto last = last_component(*name);
  if (!last) return std::nullopt;
  for (const auto& file : files)
    if (qarn_support::iequals_ascii(file.name, *last) && is_audio_name(file.name)) return file.path;
  return std::nullopt;
}

// The metadata's bytes are read by the caller, which also takes the audio
// names from them; `read` reads the other files under the scanner's cap.
FolderTranscript meetily_transcript(const FileList& admitted, const Bytes& metadata_bytes, const auto& read) {
  const std::string unreadable(kUnreadable);
  if (!find_file(admitted, "metadata.json")) return std::unexpected(unreadable);
  if (!metadata_bytes) return std::unexpected(metadata_bytes.error());
  const FolderFile* transcripts = find_file(admitted, "transcripts.json");
  if (!transcripts) return std::unexpected(unreadable);
  const Bytes transcripts_bytes = read(transcripts->path);
  if (!transcripts_bytes) return std::unexpected(transcripts_bytes.error());

  auto metadata_text = dispatch::decode_text(*metadata_bytes);
  if (!metadata_text) return std::unexpected(metadata_text.error().text());
  auto transcripts_text = dispatch::decode_text(*transcripts_bytes);
  if (!transcripts_text) return std::unexpected(transcripts_text.error().text());
  // A diarization that cannot be read or decoded is left out: the segments
  // keep their own speakers.
  std::optional<std::string> diarization;
  if (const FolderFile* file = find_file(admitted, "diarization.json")) {
    if (auto bytes = read(file->path)) {
      if (auto text = dispatch::decode_text(*bytes)) diarization = std::move(*text);
    }
  }

  auto transcript = qarn_import::json::parse_meetily(*metadata_text, *transcripts_text, diarization);
  if (!transcript) return std::unexpected(transcript.error().text());
  Sha256 sha;
  sha.update(*metadata_bytes).update(std::string_view("\0", 1)).update(*transcripts_bytes);
  return with_turns(std::move(*transcript), sha.hex_digest());
}

}  // namespace

void Scanner::meetily(const fs::path& folder, const FileList& files) {
  const FileList admitted = admit_all(files);
  const FolderFile* metadata = find_file(admitted, "metadata.json");
  const FolderFile* transcripts = find_file(admitted, "transcripts.json");

  const Bytes metadata_bytes =
      metadata ? read_capped(metadata->path) : Bytes(std::unexpect, std::string(kUnreadable));
  RecordingAudio recording;
  if (metadata_bytes) {
    const AudioNames names = audio_names(*metadata_bytes);
    recording.audio_file = match_audio(admitted, names[0]);
    recording.mic_file = match_audio(admitted, names[1]);
    recording.system_file = match_audio(admitted, names[2]);
  }
  std::vector<fs::path> audio;
  for (const auto& part : {recording.audio_file, recording.mic_file, recording.system_file})
    if (part && std::ranges::find(audio, *part) == audio.end()) audio.push_back(*part);

  auto read = [this](const fs::path& path) { return read_capped(path); };
  FolderTranscript transcript = meetily_transcript(admitted, metadata_bytes, read);

  std::optional<fs::path> source;
  if (transcripts) source = transcripts->path;
  std::vector<fs::path> others;
  for (const auto& file : admitted)
    if (std::ranges::find(audio, file.path) == audio.end()) others.push_back(file.path);

  Item item = bundle(folder, Bundle::Meetily, std::move(transcript), std::move(source), std::move(audio),
                     std::move(others));
  item.recording = std::move(recording);
  push(std::move(item));
}

}  // namespace qarn_core::importer::scan
