// The notes folder's own bookkeeping, ".orvek/index.json": which file holds
// each meeting, person and transcript page (so a page is found again after
// its name changed) and the stamp each transcript page was written from. A
// pass loads it before the writer pass and writes it back at the end; only
// the app reads it, and a damaged one is simply started afresh.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "qarn_core/library/error.hpp"
#include "qarn_support/result.hpp"

namespace qarn_agent::brain::folder {

class InnerFolder;

// Every write sets this format number.
inline constexpr std::uint32_t kIndexVersion = 1;

struct Index {
  std::uint32_t version = 0;
  // Page key ("meeting:<id>", "person:<id>", "transcript:<id>") to the
  // page's path below the folder, "/"-separated, ending in ".md".
  std::map<std::string, std::string> pages;
  // Page key to the stamp of the data a transcript page was written from.
  std::map<std::string, std::string> stamps;

  friend bool operator==(const Index&, const Index&) = default;
};

// <root>/.orvek/index.json
std::filesystem::path index_path(const std::filesystem::path& root);

// Whether a path read from the file may be used inside the folder: ends in
// ".md", and no component is empty, "." or "..", or holds NUL, ':' or '\'.
bool rel_ok(std::string_view path);

// The file's bytes read strictly: an object (or an array of version, pages
// and stamps); a repeated member is refused, a repeated key inside "pages"
// or "stamps" keeps the later value. The error is the reader's description.
qarn_support::Result<Index, std::string> read_index(std::string_view bytes);

// The index of the notes folder `root`; an empty one when the file cannot be read or parsed
// (the latter logged). Pages with unsafe paths are dropped.
Index load_index(const InnerFolder& root);

// The file's text: pretty-printed with two spaces, members in key order,
// one newline at the end.
std::string index_text(const Index& index);

// The last step of a writer pass: drops the stamps of pages no longer
// listed, sets the version and writes the file unless it already holds
// exactly these bytes.
[[nodiscard]] qarn_core::Result<void> write_index(const InnerFolder& root, Index& index);

}  // namespace qarn_agent::brain::folder
