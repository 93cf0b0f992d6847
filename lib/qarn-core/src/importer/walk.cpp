// The walk of the roots and folders, the file cap and the item list: what
// decides which files a scan looks at, and in which order.
#include <algorithm>

#include "importer/scanner.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_core::importer::scan {
namespace {

namespace fs = std::filesystem;

// Names that hold no meetings but may hold many files (archive leftovers of
// macOS, installed JavaScript packages), skipped as files and as folders.
bool skipped_name(std::string_view name) {
  const std::string lower = qarn_support::ascii_lower(name);
  return lower == "__macosx" || lower == "node_modules";
}

struct Entry {
  std::string name;  // as the file system gives it, maybe not UTF-8
  fs::path path;
};

// A folder's entries sorted by the bytes of their names. An entry that fails
// to read ends the listing: what was read so far is kept.
std::optional<std::vector<Entry>> list_folder(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return std::nullopt;
  std::vector<Entry> entries;
  for (; !error && it != fs::directory_iterator(); it.increment(error))
    entries.push_back({it->path().filename().native(), it->path()});
  std::ranges::sort(entries, {}, &Entry::name);
  return entries;
}

}  // namespace

void Scanner::root(const fs::path& root) {
  // Resolved first, so a folder reached through a link and directly is one
  // folder, and its items have one path (and one id).
  std::error_code error;
  const fs::path resolved = fs::canonical(root, error);
  if (error) return warn(root, kCantBeOpened);
  if (!qarn_support::is_valid_utf8(resolved.native())) return warn(root, kNameNotText);
  auto meta = read_meta(resolved, Links::Follow);
  if (!meta) return warn(root, kCantBeOpened);
  switch (meta->kind) {
    case FileKind::Folder:
      return walk(resolved, 0);
    case FileKind::Regular:
      if (!admit(resolved)) return;
      if (auto item = file(resolved, *meta, true)) push(std::move(*item));
      return;
    case FileKind::Link:
    case FileKind::Other:
      return warn(root, kCantBeOpened);
  }
}

void Scanner::walk(const fs::path& folder, std::uint64_t level) {
  if (stopped_) return;
  // Overlapping roots reach a folder twice; it is walked once, silently.
  if (!walked_folders_.insert(folder.native()).second) return;
  auto entries = list_folder(folder);
  if (!entries) return warn(folder, kCantBeOpened);

  FileList files;
  std::vector<fs::path> subfolders;
  for (auto& [name, path] : *entries) {
    if (!qarn_support::is_valid_utf8(name)) {
      warn(path, kNameNotText);
      continue;
    }
    if (name.starts_with('.') || skipped_name(name)) continue;
    auto meta = read_meta(path, Links::DontFollow);
    if (!meta) continue;
    switch (meta->kind) {
      case FileKind::Folder: subfolders.push_back(std::move(path)); break;
      case FileKind::Regular: files.push_back({std::move(name), std::move(path)}); break;
      case FileKind::Link: warn(path, kLinksNotFollowed); break;
      case FileKind::Other: break;
    }
  }

  // A recording folder is one item; what lies below it is the other
  // application's business.
  if (is_meetily_folder(files)) return meetily(folder, files);
  if (is_vibe_folder(folder, files)) return vibe(folder, files);

  plain(files);
  for (const auto& subfolder : subfolders) {
    if (stopped_) return;
    if (level < limits_.max_depth) {
      walk(subfolder, level + 1);
    } else {
      warn(subfolder, kTooDeep);
    }
  }
}

bool Scanner::admit(const fs::path& file) {
  if (admitted_ < limits_.max_files) {
    ++admitted_;
    return true;
  }
  if (!stopped_) {
    stopped_ = true;
    warn(file, stopped_after(limits_.max_files));
  }
  return false;
}

void Scanner::warn(const fs::path& path, std::string_view reason) {
  warnings_.push_back(ScanWarning{path, std::string(reason)});
}

void Scanner::push(Item item) {
  if (pushed_paths_.insert(item.path.native()).second) items_.push_back(std::move(item));
}

}  // namespace qarn_core::importer::scan
