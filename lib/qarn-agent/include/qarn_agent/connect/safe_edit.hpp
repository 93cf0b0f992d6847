// Changing another application's configuration file without ever losing
// the user's text: the file is read (a blank one once more after a short
// pause, since its owner may be half-way through saving it), its byte-order
// mark and CRLF line endings are taken off for the editors and put back
// after, read-only files and broken links are refused, links are followed
// to the real file, one backup keeps the file as it was before the app's
// first edit, and the new text is exchanged in atomically only while the
// file is still exactly the version that was read. Another program writing
// meanwhile costs an attempt; after four the edit gives up. The JSON and
// TOML entry editors and the skill file go through here.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "qarn_support/result.hpp"

namespace qarn_agent::connect {

// A configuration step's value, or the sentence shown to the person.
template <class T>
using ConfigResult = qarn_support::Result<T, std::string>;

// A file's text, or none when there is no file.
using MaybeText = std::optional<std::string>;

inline constexpr std::string_view kBackupSuffix = ".orvek-backup";
inline constexpr std::string_view kTempSuffix = ".orvek-tmp";
inline constexpr int kEditAttempts = 4;

// What is taken off a file's text before an edit and put back after it.
struct Layout {
  bool bom = false;
  bool crlf = false;

  // The layout and the normalized text: no byte-order mark and, when every
  // line break is CRLF, plain line feeds. Mixed endings stay as they are.
  static std::pair<Layout, std::string> split(std::string_view raw);
  static std::string join(std::string_view normalized, Layout layout);

  bool operator==(const Layout&) const = default;
};

// One version of a file: equal stamps mean the same bytes were not replaced.
struct Stamp {
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t size = 0;
  std::optional<std::pair<std::int64_t, std::int64_t>> modified;  // seconds, nanoseconds

  bool operator==(const Stamp&) const = default;
};

// The whole file as UTF-8 text; none when it does not exist.
ConfigResult<MaybeText> read_text(const std::filesystem::path& path);
// `read_text`, with a blank file read again after 100 ms.
ConfigResult<MaybeText> read_config(const std::filesystem::path& path);
// The same, with what happens between the two looks given by the caller (a
// test lets the other app finish its save there instead of racing a clock).
ConfigResult<MaybeText> read_config(const std::filesystem::path& path, const std::function<void()>& pause);

// The file as read and the stamp of that same version, from one open file.
struct StampedText {
  MaybeText text;
  std::optional<Stamp> stamp;
};
ConfigResult<StampedText> read_stamped(const std::filesystem::path& path);
// The stamp of what the path (links followed) names now.
std::optional<Stamp> stamp_now(const std::filesystem::path& path);

// The refusal for a broken link or a file nobody may write; none otherwise.
std::optional<std::string> write_refusal(const std::filesystem::path& path);
// The file a chain of links ends at (at most 16 links).
ConfigResult<std::filesystem::path> resolve_link(const std::filesystem::path& path);

// The path with ".orvek-backup" appended.
std::filesystem::path backup_path(const std::filesystem::path& path);
// Keeps `text` as the file's backup unless anything is already there.
ConfigResult<void> backup_once(const std::filesystem::path& path, std::string_view text);
// Reads the file and backs it up once; nothing when there is no file.
ConfigResult<void> ensure_backup(const std::filesystem::path& path);

// A new temporary file beside the file it will replace, deleted when this
// goes away unless `keep` was called.
class TempFile {
 public:
  TempFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  TempFile(const TempFile&) = delete;
  ~TempFile();

  const std::filesystem::path& path() const { return path_; }
  // Writes all of `bytes`, flushes them to the disk and closes the file.
  std::error_code write_and_sync(std::string_view bytes);
  // The file now lives under another name (or is gone): nothing to delete.
  void keep() { kept_ = true; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  bool kept_ = false;
};

// "." + name + "." (or name + "." for a dotted name), six random letters or
// digits, ".orvek-tmp", created exclusively in `folder`. `mode` is the
// replaced file's permission bits (set exactly), else 0666 less the umask.
qarn_support::Result<TempFile, std::error_code> temp_file(const std::filesystem::path& folder,
                                                          std::string_view file_name,
                                                          std::optional<mode_t> mode);

// Exchanges two names atomically. Replaceable so that tests can play a
// writer that slips in just before the exchange.
using Swap = std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)>;
std::error_code system_swap(const std::filesystem::path& a, const std::filesystem::path& b);

// Puts the temporary file in place of `target` when the file there is still
// the version stamped `expected` (none: when there is still no file). False
// when another program changed it; its version is then what stays.
qarn_support::Result<bool, std::error_code> replace_if_unchanged(TempFile& temporary,
                                                                 const std::filesystem::path& target,
                                                                 const std::optional<Stamp>& expected,
                                                                 const Swap& swap = system_swap);

// "Could not write {path}: {error}."
std::string replace_failed(const std::filesystem::path& path, const std::error_code& error);

// The change an edit applies: given the normalized text (none when there is
// no file), the new normalized text, none for no change, or a refusal.
using Change = std::function<ConfigResult<MaybeText>(const MaybeText& text)>;

// The whole edit cycle; true when the file was replaced, false when nothing
// was written.
ConfigResult<bool> edit_config(const std::filesystem::path& path, const Change& change,
                               const Swap& swap = system_swap);

}  // namespace qarn_agent::connect
