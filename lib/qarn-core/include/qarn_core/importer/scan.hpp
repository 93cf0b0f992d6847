// The import scanner: the folders and files the user picked for import (or
// that were handed to the program at launch) become a flat list of scanned
// items sorted by path, plus warnings. Each item is one file, or one
// recording folder of the Meetily or Vibe applications, already hashed and
// read by the import readers: a note, a transcript, audio only, not a
// meeting, or failed with the message the user sees. The import commands
// call `scan` on a blocking worker and pair its items into a plan.
//
// A scan never fails as a whole and never writes: a path it cannot use
// becomes a warning, a file it cannot read or parse a `Failed` item.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qarn_import/model.hpp"

namespace qarn_core::importer::scan {

// The bounds of one scan; `scan` uses these defaults.
struct ScanLimits {
  // Largest text document (and file inside a recording folder) read whole.
  std::uint64_t max_text_bytes = 52'428'800;
  // Deepest folder level walked; a picked folder is level 0.
  std::uint64_t max_depth = 12;
  // Most files admitted in one scan.
  std::uint64_t max_files = 20'000;
  // Largest audio file hashed whole; larger ones get a sampled hash.
  std::uint64_t max_hash_bytes = 52'428'800;
};

// Warning reasons, exactly as the user sees them.
inline constexpr std::string_view kCantBeOpened = "can't be opened";
inline constexpr std::string_view kNameNotText = "the name is not readable text";
inline constexpr std::string_view kLinksNotFollowed = "links are not followed";
inline constexpr std::string_view kTooDeep = "too deep to walk";
// "stopped after {} files", with `max_files`.
std::string stopped_after(std::uint64_t max_files);

// The message of a `Failed` item whose file could not be read or hashed;
// the other messages are the import readers' refusals.
inline constexpr std::string_view kUnreadable = "the file could not be read";

// What the import readers make of a file is what the item holds: a note, a
// transcript, audio only (with the lower-cased extension), or not a meeting
// (with the reason). `Failed` carries the message shown to the user.
using qarn_import::Audio;
using qarn_import::NotAMeeting;
struct Failed {
  std::string message;
  friend bool operator==(const Failed&, const Failed&) = default;
};
using ItemParsed = std::variant<qarn_import::Note, qarn_import::Transcript, Audio, NotAMeeting, Failed>;

enum class Bundle : std::uint8_t {
  Single = 0,     // one file
  Meetily = 1,    // a Meetily recording folder
  Vibe = 2,       // a Vibe recording folder
  AudioPair = 3,  // a transcript with the same-stem audio file beside it
};

// The mixed, microphone and system audio files a Meetily recording names.
struct RecordingAudio {
  std::optional<std::filesystem::path> audio_file;
  std::optional<std::filesystem::path> mic_file;
  std::optional<std::filesystem::path> system_file;
  friend bool operator==(const RecordingAudio&, const RecordingAudio&) = default;
};

// One scanned file or recording folder.
struct Item {
  ItemParsed parsed;
  // `short_id` of `path`.
  std::string id;
  // The file or the recording folder; for an audio pair the audio file.
  std::filesystem::path path;
  // 64 lower-case hex digits, or empty when it could not be computed.
  std::string hash;
  // The file itself for audio, the paired audio file, a recording's audio.
  std::vector<std::filesystem::path> audio;
  // The bundle's other files: a recording folder's (sorted by path), the
  // lesser transcripts of an audio pair.
  std::vector<std::filesystem::path> files;
  // The file of a bundle that the transcript was read from.
  std::optional<std::filesystem::path> source;
  // Meetily folders only.
  std::optional<RecordingAudio> recording;
  // A note in the pellam layout (`pellam_style`).
  bool pellam = false;
  Bundle bundle = Bundle::Single;
};

struct ScanWarning {
  // A root as the caller passed it, or a path found while walking.
  std::filesystem::path path;
  std::string reason;
  friend bool operator==(const ScanWarning&, const ScanWarning&) = default;
};

struct ScanResult {
  // Sorted by path, component by component.
  std::vector<Item> items;
  // In the order they arose.
  std::vector<ScanWarning> warnings;
  // Files met while walking folders whose kind cannot be imported.
  std::uint64_t ignored = 0;
};

// `scan_with` at the default limits.
ScanResult scan(const std::vector<std::filesystem::path>& roots);
ScanResult scan_with(const std::vector<std::filesystem::path>& roots, const ScanLimits& limits);

// Whether the name (or path) ends in one of the audio extensions, ignoring
// ASCII case; a name whose only dot leads it, or that ends in a dot, has no
// extension.
bool is_audio_name(std::string_view name);

// Whether a note's bytes are in the pellam layout: its front matter has
// "type" and one of "plaud_id", "vibe_id", "transcript", "source_shape".
bool pellam_style(std::string_view bytes);

// How much a transcript of this format is preferred as a meeting's
// transcript; lower is better: markdown 0, vibe and meetily 1, vtt 2, text
// and otter 3, srt, docx and json 4.
std::uint8_t format_rank(qarn_import::Format format);

}  // namespace qarn_core::importer::scan
