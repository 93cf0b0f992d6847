// Deciding, writing, moving and retiring the notes folder's pages.
#include "qarn_agent/brain/folder/writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "qarn_agent/brain/folder/grammar.hpp"
#include "qarn_agent/brain/folder/write_atomic.hpp"
#include "qarn_core/library/atomic_file.hpp"
#include "qarn_core/text/unicode.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_agent::brain::folder {
namespace {

using qarn_core::Error;
using qarn_core::Result;

// A page file whose `orvek_id` is absent or the page's own.
bool ours(std::string_view text, std::string_view id) {
  const auto owner = frontmatter_value(text, "orvek_id");
  return !owner || *owner == id;
}

// Both markers, the opening one first.
bool intact(std::string_view text) {
  const auto begin = text.find(kBeginMarker);
  const auto end = text.find(kEndMarker);
  return begin != std::string_view::npos && end != std::string_view::npos && begin < end;
}

// Everything after the first closing marker: the user's part.
std::string tail_of(std::string_view text) {
  const auto end = text.find(kEndMarker);
  return end == std::string_view::npos ? std::string() : std::string(text.substr(end + kEndMarker.size()));
}

// A tail holding at most the "## Notes" heading a new page gets.
bool notes_empty(std::string_view tail) {
  auto rest = qarn_support::trim(tail);
  if (rest.starts_with("## Notes")) rest.remove_prefix(std::string_view("## Notes").size());
  return qarn_support::trim(rest).empty();
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return qarn_core::unicode_lower(a) == qarn_core::unicode_lower(b);
}

// The page ours and intact at the index's path for the key.
struct Previous {
  std::string path;
  std::string text;
  std::string tail;
};

Plan write_plan(std::string path, std::string tail, std::optional<std::string> move_from,
                std::optional<std::string> previous, Found found) {
  return Plan{Plan::Write{std::move(path), std::move(tail), std::move(move_from), std::move(previous),
                          std::move(found)}};
}

// The steps of a decision once the previous page is known.
class Decision {
 public:
  Decision(std::string_view id, std::optional<Previous> previous) : id_(id), previous_(std::move(previous)) {}

  // No file at the candidate: the page is created there, or moves there.
  Plan create(const std::string& candidate) const {
    if (!previous_) return write_plan(candidate, std::string(kNewTail), std::nullopt, std::nullopt, Found{});
    return write_plan(candidate, previous_->tail, previous_->path, std::nullopt,
                      Found{std::nullopt, previous_->text});
  }

  // The candidate cannot take the page: it stays where it was, if anywhere.
  Plan keep_or_skip(const std::string& candidate) const {
    if (!previous_) return Plan{Plan::Skip{candidate}};
    return stay();
  }

  Plan stay() const {
    return write_plan(previous_->path, previous_->tail, std::nullopt, previous_->text, Found{previous_->text});
  }

  // The candidate's file is ours (no `orvek_id` or the page's own).
  Plan adopt(const std::string& candidate, const std::string& text) const {
    if (!intact(text)) return keep_or_skip(candidate);
    auto own_tail = tail_of(text);
    if (previous_ && (same_ignoring_case(previous_->path, candidate) || notes_empty(own_tail))) {
      return write_plan(candidate, previous_->tail, previous_->path, std::nullopt, Found{text, previous_->text});
    }
    // The candidate keeps its own notes; a previous page elsewhere stays.
    return write_plan(candidate, std::move(own_tail), std::nullopt, text, Found{text});
  }

  bool has_previous_at(const std::string& path) const { return previous_ && previous_->path == path; }
  bool ours(const std::string& text) const { return folder::ours(text, id_); }

 private:
  std::string_view id_;
  std::optional<Previous> previous_;
};

Error changed_meanwhile() { return Error::io_message("it was changed by another program during this pass"); }

// A page's "/"-separated path as its folder and its file name.
struct FolderAndName {
  std::string_view folder;
  std::string name;
};

FolderAndName split_rel(std::string_view rel) {
  const auto slash = rel.rfind('/');
  if (slash == std::string_view::npos) return {{}, std::string(rel)};
  return {rel.substr(0, slash), std::string(rel.substr(slash + 1))};
}

Error errno_error(const std::filesystem::path& path) {
  return Error::io(std::error_code(errno, std::generic_category()), path.string());
}

// The front matter of a page marked deleted: its own lines without a
// deleted or transcript line, the id and type ensured, "deleted: true" last.
std::string deleted_front_matter(std::string_view text, std::string_view id, std::string_view kind) {
  std::vector<std::string> lines;
  if (const auto block = frontmatter(text)) {
    for (const auto line : text_lines(*block)) {
      if (line.starts_with("deleted:") || line.starts_with("transcript:")) continue;
      lines.emplace_back(line);
    }
  }
  const auto has = [&](std::string_view prefix) {
    return std::ranges::any_of(lines, [&](const std::string& line) { return line.starts_with(prefix); });
  };
  if (!has("orvek_id:")) lines.insert(lines.begin(), fmt::format("orvek_id: {}", quote(id)));
  if (!has("type:")) lines.insert(lines.begin() + std::min<std::ptrdiff_t>(1, std::ssize(lines)), fmt::format("type: {}", kind));
  lines.emplace_back("deleted: true");
  return fmt::format("---\n{}\n---\n", fmt::join(lines, "\n"));
}

}  // namespace

std::string generated(std::string_view front_matter, std::string_view body) {
  return fmt::format("{}{}\n{}{}", defuse(front_matter), kBeginMarker, defuse(body), kEndMarker);
}

Writer::Writer(InnerFolder root, std::string link_prefix, Index index, bool in_vault, bool rebuild)
    : root(std::move(root)),
      link_prefix(std::move(link_prefix)),
      index(std::move(index)),
      in_vault(in_vault),
      rebuild(rebuild) {}

std::filesystem::path Writer::path(std::string_view rel) const {
  std::filesystem::path out = root.shown();
  for (;;) {
    const auto slash = rel.find('/');
    out /= std::string(rel.substr(0, slash));
    if (slash == std::string_view::npos) return out;
    rel.remove_prefix(slash + 1);
  }
}

Result<ReadOutcome> Writer::read(std::string_view rel) const {
  const auto [folder_rel, name] = split_rel(rel);
  auto folder = root.inner(folder_rel, false);
  if (!folder) {
    if (folder.error().io_code() == std::errc::no_such_file_or_directory) return ReadOutcome{Missing{}};
    return std::unexpected(std::move(folder.error()));
  }
  auto bytes = qarn_core::read_file(folder->path_of(name));
  if (!bytes) {
    if (bytes.error().io_code() == std::errc::no_such_file_or_directory) return ReadOutcome{Missing{}};
    if (bytes.error().io_code() == std::errc::is_a_directory) return ReadOutcome{NotAPage{}};
    return std::unexpected(std::move(bytes.error()));
  }
  if (!qarn_support::is_valid_utf8(*bytes)) return ReadOutcome{NotAPage{}};
  return ReadOutcome{PageText{std::move(*bytes)}};
}

bool Writer::exists(std::string_view rel) const {
  const auto [folder_rel, name] = split_rel(rel);
  const auto folder = root.inner(folder_rel, false);
  struct stat seen {};
  return folder && ::fstatat(folder->descriptor(), name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) == 0;
}

Result<Plan> Writer::decide_page(const std::string& key, std::string_view id, const std::string& wanted,
                                 const std::string& fallback) const {
  std::optional<Previous> previous;
  if (const auto entry = index.pages.find(key); entry != index.pages.end()) {
    const auto& at = entry->second;
    auto outcome = QARN_TRY(read(at));
    if (std::holds_alternative<NotAPage>(outcome)) return Plan{Plan::Skip{at}};
    if (auto* page = std::get_if<PageText>(&outcome); page && ours(page->text, id)) {
      if (!intact(page->text)) return Plan{Plan::Skip{at}};
      auto tail = tail_of(page->text);
      if (at == wanted) return write_plan(wanted, std::move(tail), std::nullopt, page->text, Found{page->text});
      previous = Previous{at, std::move(page->text), std::move(tail)};
    }
  }
  const Decision decision(id, std::move(previous));

  auto at_wanted = QARN_TRY(read(wanted));
  if (std::holds_alternative<Missing>(at_wanted)) return decision.create(wanted);
  if (std::holds_alternative<NotAPage>(at_wanted)) return decision.keep_or_skip(wanted);
  const auto& wanted_text = std::get<PageText>(at_wanted).text;
  if (decision.ours(wanted_text)) return decision.adopt(wanted, wanted_text);

  // The wanted file belongs to something else: the fallback name.
  if (decision.has_previous_at(fallback)) return decision.stay();
  auto at_fallback = QARN_TRY(read(fallback));
  if (std::holds_alternative<Missing>(at_fallback)) return decision.create(fallback);
  if (std::holds_alternative<NotAPage>(at_fallback)) return decision.keep_or_skip(fallback);
  const auto& fallback_text = std::get<PageText>(at_fallback).text;
  if (decision.ours(fallback_text)) return decision.adopt(fallback, fallback_text);
  return decision.keep_or_skip(wanted);
}

Result<Plan> Writer::decide_fixed(const std::string& rel, std::string_view id) const {
  auto outcome = QARN_TRY(read(rel));
  if (std::holds_alternative<Missing>(outcome)) {
    return write_plan(rel, std::string(kNewTail), std::nullopt, std::nullopt, Found{});
  }
  auto* page = std::get_if<PageText>(&outcome);
  if (!page || !intact(page->text) || !ours(page->text, id)) return Plan{Plan::Skip{rel}};
  auto tail = tail_of(page->text);
  return write_plan(rel, std::move(tail), std::nullopt, page->text, Found{page->text});
}

Result<void> Writer::apply(const std::optional<std::string>& key, std::string_view id, const Plan& plan,
                           std::string_view generated_text) {
  if (const auto* skipped = std::get_if<Plan::Skip>(&plan.step)) {
    skip(skipped->path);
    return {};
  }
  const auto* write = std::get_if<Plan::Write>(&plan.step);
  if (!write) return {};
  const auto text = fmt::format("{}{}", generated_text, write->tail);
  QARN_CHECK(put(write->path, write->move_from, text, write->previous, id, write->found));
  if (key) index.pages[*key] = write->path;
  return {};
}

Result<void> Writer::expect_unchanged(std::string_view rel, const std::optional<std::string>& found) const {
  const auto outcome = QARN_TRY(read(rel));
  const auto* page = std::get_if<PageText>(&outcome);
  const bool same = found ? page && page->text == *found : std::holds_alternative<Missing>(outcome);
  if (!same) return qarn_core::fail(changed_meanwhile());
  return {};
}

Result<void> Writer::put(const std::string& rel, const std::optional<std::string>& move_from, std::string_view text,
                         const std::optional<std::string>& previous, std::string_view id, const Found& found) {
  if (!move_from) {
    if (previous && *previous == text) {
      ++report.unchanged;
      return {};
    }
    QARN_CHECK(expect_unchanged(rel, found.at_path));
    QARN_CHECK(write_atomic(root, rel, text));
    written(rel);
    return {};
  }
  QARN_CHECK(expect_unchanged(rel, found.at_path));
  QARN_CHECK(expect_unchanged(*move_from, found.at_move_from));
  if (same_ignoring_case(*move_from, rel)) {
    // Renamed first, so a file system blind to case never holds two names
    // for the one page.
    const auto from = split_rel(*move_from);
    const auto to = split_rel(rel);
    const auto from_folder = QARN_TRY(root.inner(from.folder, false));
    const auto to_folder = QARN_TRY(root.inner(to.folder, true));
    if (::renameat(from_folder.descriptor(), from.name.c_str(), to_folder.descriptor(), to.name.c_str()) != 0) {
      return qarn_core::fail(errno_error(path(*move_from)));
    }
    QARN_CHECK(write_atomic(root, rel, text));
    written(rel);
    return {};
  }
  QARN_CHECK(write_atomic(root, rel, text));
  written(rel);
  auto old = QARN_TRY(read(*move_from));
  if (auto* page = std::get_if<PageText>(&old); page && ours(page->text, id)) {
    // Notes typed into the old file since the decision stay there; the
    // next pass finds both files and keeps both.
    if (page->text != found.at_move_from) return qarn_core::fail(changed_meanwhile());
    QARN_CHECK(remove(*move_from));
  }
  return {};
}

Result<void> Writer::gone(const std::string& key, const std::string& rel, std::string_view id, std::string_view kind) {
  auto outcome = QARN_TRY(read(rel));
  if (std::holds_alternative<Missing>(outcome)) {
    index.pages.erase(key);
    return {};
  }
  if (std::holds_alternative<NotAPage>(outcome)) {
    skip(rel);
    return {};
  }
  const auto& text = std::get<PageText>(outcome).text;
  if (!ours(text, id)) {
    index.pages.erase(key);
    return {};
  }
  if (!intact(text)) {
    skip(rel);
    return {};
  }
  const auto tail = tail_of(text);
  if (notes_empty(tail)) {
    QARN_CHECK(expect_unchanged(rel, text));
    QARN_CHECK(remove(rel));
    index.pages.erase(key);
    ++report.removed;
    return {};
  }
  const auto body = fmt::format("This {} was deleted in Orvek.\n", kind);
  const auto marked = generated(deleted_front_matter(text, id, kind), body) + tail;
  if (marked == text) {
    ++report.unchanged;
    return {};
  }
  QARN_CHECK(expect_unchanged(rel, text));
  QARN_CHECK(write_atomic(root, rel, marked));
  ++report.marked_deleted;
  if (after_page) after_page(rel);
  return {};
}

Result<void> Writer::remove(std::string_view rel) const {
  const auto file = split_rel(rel);
  auto folder = root.inner(file.folder, false);
  if (!folder) {
    if (folder.error().io_code() == std::errc::no_such_file_or_directory) return {};
    return std::unexpected(std::move(folder.error()));
  }
  if (::unlinkat(folder->descriptor(), file.name.c_str(), 0) != 0 && errno != ENOENT) {
    return qarn_core::fail(errno_error(path(rel)));
  }
  // The folders the page sat in, deepest first, while they are empty; the
  // notes folder itself stays.
  for (auto emptied = split_rel(file.folder); !emptied.name.empty(); emptied = split_rel(emptied.folder)) {
    auto parent = root.inner(emptied.folder, false);
    if (!parent || ::unlinkat(parent->descriptor(), emptied.name.c_str(), AT_REMOVEDIR) != 0) break;
  }
  return {};
}

void Writer::written(std::string_view rel) {
  ++report.written;
  if (after_page) after_page(rel);
}

void Writer::skip(const std::string& rel) {
  ++report.skipped_count;
  report.skipped.push_back(rel);
}

Result<void> Writer::tolerate_io(const std::string& rel, Result<void> outcome) {
  if (outcome || !outcome.error().file_failure()) return outcome;
  fail(rel, outcome.error());
  return {};
}

void Writer::fail(const std::string& rel, const Error& error) {
  qarn_log::warn(kLogTarget, "brain folder: {} could not be written, it is tried again next run: {}", rel,
                 error.message());
  if (std::ranges::find(report.failed, rel) == report.failed.end()) report.failed.push_back(rel);
}

}  // namespace qarn_agent::brain::folder
