// A Vibe recording folder: the transcript in Vibe's own JSON, or failing
// that the WebVTT or plain-text transcript Vibe writes beside it, and the
// "audio.*" recording. Vibe names the folder after the recording's start,
// which fills what the transcript leaves out.
#include <algorithm>
#include <array>

#include "importer/file_names.hpp"
#include "importer/scanner.hpp"
#include "qarn_core/importer/hash.hpp"
#include "qarn_import/dispatch.hpp"
#include "qarn_import/json.hpp"
#include "qarn_import/time.hpp"
#include "qarn_support/text.hpp"

namespace qarn_core::importer::scan {
namespace {

namespace fs = std::filesystem;
namespace dispatch = qarn_import::dispatch;

constexpr std::string_view kVibeTranscript = "transcript.vibe.json";
// In order of preference.
constexpr std::array<std::string_view, 3> kCandidates = {kVibeTranscript, "audio.vtt", "transcript-clean.txt"};

FolderTranscript read_candidate(const FolderFile& file, std::string_view candidate, const Bytes& bytes) {
  if (!bytes) return std::unexpected(bytes.error());
  if (candidate == kVibeTranscript) {
    auto text = dispatch::decode_text(*bytes);
    if (!text) return std::unexpected(text.error().text());
    auto transcript = qarn_import::json::parse_vibe(*text);
    if (!transcript) return std::unexpected(transcript.error().text());
    return with_turns(std::move(*transcript), sha_hex(*bytes));
  }
  auto parsed = dispatch::parse_file(file.name, *bytes);
  if (!parsed) return std::unexpected(parsed.error().text());
  auto* transcript = std::get_if<qarn_import::Transcript>(&*parsed);
  if (!transcript) return std::unexpected(qarn_import::ParseError::empty().text());
  return with_turns(std::move(*transcript), sha_hex(*bytes));
}

// A title and a start the transcript lacks, from a folder name such as
// "Record-2024-05-01 14.30": an exact local time when the name has one,
// else the day.
void fill_from_folder_name(qarn_import::Transcript& transcript, const fs::path& folder) {
  auto name = file_name_text(folder);
  if (!name || name->empty()) return;
  if (!transcript.title) transcript.title = *name;
  if (transcript.when) return;
  if (auto at = qarn_import::time::find_time_at(*name)) {
    transcript.when = at->first;
  } else if (auto day = qarn_import::time::find_date(*name)) {
    transcript.when = *day;
  }
}

}  // namespace

void Scanner::vibe(const fs::path& folder, const FileList& files) {
  const FileList admitted = admit_all(files);

  FolderTranscript transcript(std::unexpect, qarn_import::ParseError::empty().text());
  std::optional<fs::path> source;
  std::optional<std::string> first_failure;
  for (std::string_view candidate : kCandidates) {
    const FolderFile* file = find_file(admitted, candidate);
    if (!file) continue;
    auto attempt = read_candidate(*file, candidate, read_capped(file->path));
    if (attempt) {
      transcript = std::move(attempt);
      source = file->path;
      break;
    }
    if (!first_failure) first_failure = std::move(attempt.error());
  }
  if (source) {
    fill_from_folder_name(transcript->transcript, folder);
  } else if (first_failure) {
    transcript = std::unexpected(std::move(*first_failure));
  }

  std::vector<fs::path> audio, others;
  for (const auto& file : admitted) {
    if (is_audio_name(file.name) && qarn_support::iequals_ascii(stem_of(file.name), "audio")) {
      audio.push_back(file.path);
    } else if (file.path != source) {
      others.push_back(file.path);
    }
  }
  push(bundle(folder, Bundle::Vibe, std::move(transcript), std::move(source), std::move(audio), std::move(others)));
}

}  // namespace qarn_core::importer::scan
