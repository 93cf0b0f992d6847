// The folder's status, kept for the whole process: written at the end of
// every pass and read by the brain commands.
#include <mutex>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "folder_status.hpp"
#include "qarn_agent/brain/folder/reconciler.hpp"
#include "qarn_core/time/clock.hpp"

namespace qarn_agent::brain::folder {
namespace {

using qarn_core::Error;

// Held only for short copies and updates, never together with the pass lock.
std::mutex status_mutex;
FolderStatus current_status;

std::string count_text(std::size_t count) { return count == 1 ? "1 page" : fmt::format("{} pages", count); }

// The first three paths, then how many more.
std::string first_paths(const std::vector<std::string>& paths) {
  const auto shown = std::min<std::size_t>(paths.size(), 3);
  const std::vector<std::string> first(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(shown));
  auto text = fmt::format("{}", fmt::join(first, ", "));
  if (paths.size() > 3) text += fmt::format(" and {} more", paths.size() - 3);
  return text;
}

}  // namespace

std::string user_text(const Error& error) {
  if (error.file_failure()) return fmt::format("The brain folder could not be written ({}).", error.text());
  if (error.is(Error::Kind::Invalid)) return error.text();
  return fmt::format("The brain folder could not be updated ({}).", error.message());
}

std::optional<std::string> page_messages(const ReconcileReport& report) {
  std::vector<std::string> messages;
  if (!report.skipped.empty()) {
    messages.push_back(fmt::format(
        "Orvek left {} alone because it can no longer update {} safely: {}. Put the orvek:begin and orvek:end "
        "markers back, or delete the page to get a fresh one.",
        count_text(report.skipped.size()), report.skipped.size() == 1 ? "it" : "them", first_paths(report.skipped)));
  }
  if (!report.failed.empty()) {
    messages.push_back(fmt::format(
        "Orvek could not write {} this time and tries again shortly: {}. Another program may have it open.",
        count_text(report.failed.size()), first_paths(report.failed)));
  }
  if (messages.empty()) return std::nullopt;
  return fmt::format("{}", fmt::join(messages, " "));
}

void record(const qarn_core::Result<ReconcileReport>& outcome) {
  std::optional<std::string> error_text;
  if (!outcome) error_text = user_text(outcome.error());
  const std::lock_guard lock(status_mutex);
  if (!outcome) {
    current_status.last_error = std::move(error_text);
    return;
  }
  current_status.last_sync_at = qarn_core::now_ms();
  current_status.pages = outcome->pages;
  current_status.last_error = page_messages(*outcome);
}

FolderStatus status() {
  const std::lock_guard lock(status_mutex);
  return current_status;
}

void status_without_folder() {
  const std::lock_guard lock(status_mutex);
  current_status.last_error.reset();
  current_status.pages = 0;
}

void status_failed(std::string text) {
  const std::lock_guard lock(status_mutex);
  current_status.last_error = std::move(text);
}

}  // namespace qarn_agent::brain::folder
