// The file layer of the notes folder: deciding where each page goes and what
// of the existing file survives, writing it atomically, moving it when its
// name changed, and removing or marking the pages of meetings and people
// that are gone. The app rewrites only the front matter and the region
// between the markers; the tail after "<!-- orvek:end -->" is the user's and
// is carried over byte for byte; a page whose markers are gone, or which
// belongs to something else, is never touched.
//
// Other programs edit these pages at any time. A write or removal first
// reads the file again and gives up on the page when it no longer holds what
// the decision read, so notes typed during a pass are never overwritten; the
// page is reported as failed and decided anew in the next pass.
//
// One `Writer` belongs to one pass on one thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "qarn_agent/brain/folder/index.hpp"
#include "qarn_agent/brain/folder/report.hpp"
#include "qarn_agent/brain/folder/write_atomic.hpp"
#include "qarn_core/library/error.hpp"

namespace qarn_core {
class Db;
}

namespace qarn_agent::brain::folder {

struct Data;

// The tail a new page gets; from then on the tail is the user's.
inline constexpr std::string_view kNewTail = "\n\n## Notes\n";

// What the decision read at the files a write replaces or removes, so the
// write can tell whether another program changed them meanwhile.
struct Found {
  // The text at the plan's path; none when there was no file.
  std::optional<std::string> at_path;
  // The text at the move-from path, when the page moves.
  std::optional<std::string> at_move_from;

  friend bool operator==(const Found&, const Found&) = default;
};

// The decision for one page.
struct Plan {
  // Write the page at `path` as the generated text followed by `tail`. With
  // `move_from` the page comes from that path, whose file is removed after
  // the write. `previous` is the current text at `path` when known, so an
  // unchanged page is not rewritten.
  struct Write {
    std::string path;
    std::string tail;
    std::optional<std::string> move_from;
    std::optional<std::string> previous;
    Found found;
    friend bool operator==(const Write&, const Write&) = default;
  };
  // The file cannot be updated safely and is left alone.
  struct Skip {
    std::string path;
    friend bool operator==(const Skip&, const Skip&) = default;
  };
  // The decision failed and was reported already.
  struct Failed {
    std::string path;
    friend bool operator==(const Failed&, const Failed&) = default;
  };

  std::variant<Write, Skip, Failed> step;
  friend bool operator==(const Plan&, const Plan&) = default;
};

// What is at one path of the folder.
struct PageText {
  std::string text;
};
struct Missing {};
// A folder, or a file that is not UTF-8.
struct NotAPage {};
using ReadOutcome = std::variant<PageText, Missing, NotAPage>;

// The front matter (ending "---\n") and the region: the page without its
// tail, with every marker inside both parts defused.
std::string generated(std::string_view front_matter, std::string_view body);

class Writer {
 public:
  Writer(InnerFolder root, std::string link_prefix, Index index, bool in_vault, bool rebuild);

  // The notes folder, opened once for the pass: every page is read, written
  // and removed through it, so the pass stays in the folder it checked.
  InnerFolder root;
  std::string link_prefix;
  ReconcileReport report;
  Index index;
  bool in_vault = false;
  // Transcript pages are regenerated even when their stamp is unchanged.
  bool rebuild = false;
  AfterPage after_page;

  // The notes folder's path with each "/"-separated component appended, as
  // the user knows the page.
  std::filesystem::path path(std::string_view rel) const;
  qarn_core::Result<ReadOutcome> read(std::string_view rel) const;
  // Whether anything stands at `rel`; a folder on the way that cannot be
  // opened counts as nothing.
  bool exists(std::string_view rel) const;

  // Where the page of `key` and `id` goes: the index's path for the key,
  // the wanted path, or the fallback when the wanted file is another's.
  qarn_core::Result<Plan> decide_page(const std::string& key, std::string_view id, const std::string& wanted,
                                      const std::string& fallback) const;
  // For a page with a fixed name and no index entry (Tasks.md and the
  // guides): written where it is when it is missing or ours and intact,
  // else left alone.
  qarn_core::Result<Plan> decide_fixed(const std::string& rel, std::string_view id) const;
  // Carries the plan out with the generated text; on success the key's
  // index entry points at the written path.
  qarn_core::Result<void> apply(const std::optional<std::string>& key, std::string_view id, const Plan& plan,
                                std::string_view generated_text);
  // Writes `text` at `rel`, moving the page from `move_from` when given;
  // writes nothing when `previous` equals the text. Refuses, writing
  // nothing, when a file no longer holds what `found` says the decision read.
  qarn_core::Result<void> put(const std::string& rel, const std::optional<std::string>& move_from,
                              std::string_view text, const std::optional<std::string>& previous,
                              std::string_view id, const Found& found);
  // The page of a meeting or person that no longer exists: removed when it
  // holds no notes, else kept and marked deleted. `kind` is "meeting" or
  // "person".
  qarn_core::Result<void> gone(const std::string& key, const std::string& rel, std::string_view id,
                               std::string_view kind);
  // Deletes the file and then the folders it sat in that became empty.
  qarn_core::Result<void> remove(std::string_view rel) const;
  void skip(const std::string& rel);
  // Fails the pass only for an error that is not the operating system's;
  // an I/O error is listed with `fail` against `rel` and the pass goes on.
  qarn_core::Result<void> tolerate_io(const std::string& rel, qarn_core::Result<void> outcome);
  // Logs the failure and lists the page once among the failed.
  void fail(const std::string& rel, const qarn_core::Error& error);

  // One pass over the whole folder: retires the pages of what is gone,
  // writes every meeting, transcript, person, task and guide page, and
  // saves the index last.
  qarn_core::Result<void> run(const qarn_core::Db& db, const Data& data);

 private:
  void written(std::string_view rel);
  qarn_core::Result<void> expect_unchanged(std::string_view rel, const std::optional<std::string>& found) const;
};

}  // namespace qarn_agent::brain::folder
