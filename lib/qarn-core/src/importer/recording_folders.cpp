// What recording folders of other applications share: how the walk
// recognises them, how their files are admitted and read, and how the
// folder becomes one item whatever went wrong inside it.
#include <algorithm>

#include "importer/file_names.hpp"
#include "importer/scanner.hpp"
#include "qarn_core/importer/hash.hpp"
#include "qarn_core/library/atomic_file.hpp"
#include "qarn_import/dispatch.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_core::importer::scan {
namespace {

namespace fs = std::filesystem;
using qarn_import::ParseError;

// Every file a Vibe recording folder holds besides its "audio.*" recording.
constexpr std::string_view kVibeFiles[] = {"transcript.vibe.json", "transcript-first-pass-no-speakers.vibe.json",
                                           "transcript-clean.txt", "audio.vtt"};

bool is_vibe_file(std::string_view name) {
  if (is_audio_name(name) && qarn_support::iequals_ascii(stem_of(name), "audio")) return true;
  return std::ranges::any_of(kVibeFiles, [&](std::string_view vibe) { return qarn_support::iequals_ascii(name, vibe); });
}

}  // namespace

const FolderFile* find_file(const FileList& files, std::string_view name) {
  auto it = std::ranges::find_if(files, [&](const FolderFile& f) { return qarn_support::iequals_ascii(f.name, name); });
  return it == files.end() ? nullptr : &*it;
}

bool is_meetily_folder(const FileList& files) {
  return find_file(files, "metadata.json") && find_file(files, "transcripts.json");
}

// Vibe names its recording folders "Record-..."; a folder named otherwise
// counts only when it holds nothing but what Vibe writes.
bool is_vibe_folder(const fs::path& folder, const FileList& files) {
  if (!find_file(files, "transcript.vibe.json")) return false;
  auto name = file_name_text(folder);
  if (name && qarn_support::iequals_ascii(qarn_support::first_chars(*name, 7), "record-")) return true;
  return std::ranges::all_of(files, [](const FolderFile& f) { return is_vibe_file(f.name); });
}

FolderTranscript with_turns(qarn_import::Transcript transcript, std::string hash) {
  if (transcript.turns.empty()) return std::unexpected(ParseError::empty().text());
  return FoundTranscript{std::move(transcript), std::move(hash)};
}

FileList Scanner::admit_all(const FileList& files) {
  FileList admitted;
  for (const auto& file : files) {
    if (!admit(file.path)) break;
    admitted.push_back(file);
  }
  return admitted;
}

Bytes Scanner::read_capped(const fs::path& path) const {
  auto meta = read_meta(path, Links::DontFollow);
  if (!meta) return std::unexpected(std::string(kUnreadable));
  if (meta->stamp.size > limits_.max_text_bytes) return std::unexpected(ParseError::too_large().text());
  auto bytes = read_file(path);
  if (!bytes) return std::unexpected(std::string(kUnreadable));
  return std::move(*bytes);
}

Item Scanner::bundle(const fs::path& folder, Bundle kind, FolderTranscript transcript,
                     std::optional<fs::path> source, std::vector<fs::path> audio, std::vector<fs::path> others) const {
  Item item;
  if (transcript) {
    item.parsed = std::move(transcript->transcript);
    item.hash = std::move(transcript->hash);
    item.source = std::move(source);
  } else {
    if (source && std::ranges::find(others, *source) == others.end()) others.push_back(*source);
    if (audio.empty()) {
      item.parsed = Failed{std::move(transcript.error())};
    } else {
      // The recording survives a transcript that did not: the folder is
      // imported as audio, hashed from its first audio file.
      const fs::path& first = audio.front();
      item.parsed = Audio{qarn_import::dispatch::extension(first.filename().native())};
      if (auto meta = read_meta(first, Links::DontFollow))
        item.hash = audio_hash(first, meta->stamp, limits_.max_hash_bytes).value_or(std::string());
    }
  }
  item.id = short_id(folder);
  item.path = folder;
  item.audio = std::move(audio);
  std::ranges::stable_sort(others);
  item.files = std::move(others);
  item.bundle = kind;
  return item;
}

}  // namespace qarn_core::importer::scan
