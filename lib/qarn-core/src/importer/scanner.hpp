// The working state of one scan and its steps: the walk of the roots and
// folders, the admission of files under the file cap, the classification of
// one file, the lone-audio pairing of an ordinary folder, and the recording
// folders of the Meetily and Vibe applications. Lives for one call of
// `scan_with`; nothing is shared between scans.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "importer/file_meta.hpp"
#include "qarn_core/importer/scan.hpp"
#include "qarn_support/result.hpp"

namespace qarn_core::importer::scan {

// One regular, not hidden file of a folder, as the walk lists it.
struct FolderFile {
  std::string name;
  std::filesystem::path path;
};
// In name order.
using FileList = std::vector<FolderFile>;

// A file's bytes, or the message of a `Failed` item.
using Bytes = qarn_support::Result<std::string, std::string>;

// A recording folder's transcript and its content hash, or why there is none.
struct FoundTranscript {
  qarn_import::Transcript transcript;
  std::string hash;
};
using FolderTranscript = qarn_support::Result<FoundTranscript, std::string>;

class Scanner {
 public:
  explicit Scanner(const ScanLimits& limits) : limits_(limits) {}

  // One root as the caller gave it: a folder is walked, a file classified.
  void root(const std::filesystem::path& root);
  // The items sorted by path, the warnings and the ignored count.
  ScanResult finish() &&;

 private:
  void walk(const std::filesystem::path& folder, std::uint64_t level);
  // Counts the file against the cap; false once the cap is reached, when
  // the scan stops (with one warning, at the first refused file).
  bool admit(const std::filesystem::path& file);
  void warn(const std::filesystem::path& path, std::string_view reason);
  // The first item for a path wins.
  void push(Item item);

  std::optional<Item> file(const std::filesystem::path& path, const FileMeta& meta, bool named);
  // An ordinary folder's files, with its lone audio file paired.
  void plain(const FileList& files);

  // Recording folders: each pushes one item for the whole folder.
  void meetily(const std::filesystem::path& folder, const FileList& files);
  void vibe(const std::filesystem::path& folder, const FileList& files);
  // The files admitted one by one until the first refusal.
  FileList admit_all(const FileList& files);
  Bytes read_capped(const std::filesystem::path& path) const;
  Item bundle(const std::filesystem::path& folder, Bundle kind, FolderTranscript transcript,
              std::optional<std::filesystem::path> source, std::vector<std::filesystem::path> audio,
              std::vector<std::filesystem::path> others) const;

  ScanLimits limits_;
  std::vector<Item> items_;
  std::vector<ScanWarning> warnings_;
  std::unordered_set<std::string> walked_folders_;
  std::unordered_set<std::string> pushed_paths_;
  std::uint64_t admitted_ = 0;
  std::uint64_t ignored_ = 0;
  bool stopped_ = false;
};

// The readers' answer as an item's content.
ItemParsed from_reader(qarn_import::ParseResult parsed);

// The lone audio item of an ordinary folder's items joined with its
// best same-stem transcript: the pair, with the joined items taken out of
// `items`; none when the folder has no or several audio items, or no such
// transcript.
std::optional<Item> audio_bundle(std::vector<Item>& items);

// Recording folders, recognised by their file lists (names compared
// ignoring ASCII case).
bool is_meetily_folder(const FileList& files);
bool is_vibe_folder(const std::filesystem::path& folder, const FileList& files);
const FolderFile* find_file(const FileList& files, std::string_view name);
// The transcript when it has a turn, else the readers' empty-file message.
FolderTranscript with_turns(qarn_import::Transcript transcript, std::string hash);

}  // namespace qarn_core::importer::scan
