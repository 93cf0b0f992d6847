// The outcome of one notes-folder pass: filled by the page files while the
// writer pass runs, handed back to the reconciler for the folder's status.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qarn_agent::brain::folder {

struct ReconcileReport {
  // Pages left alone because the app can no longer update them safely, in
  // the order they were met.
  std::vector<std::string> skipped;
  // Pages that could not be written in this pass, each once.
  std::vector<std::string> failed;
  std::uint64_t written = 0;
  std::uint64_t unchanged = 0;
  std::uint64_t removed = 0;
  std::uint64_t marked_deleted = 0;
  std::uint64_t skipped_count = 0;
  // Pages the folder holds after the pass (set by the writer pass).
  std::uint64_t pages = 0;

  friend bool operator==(const ReconcileReport&, const ReconcileReport&) = default;
};

// Told the path of every page a pass has just written; lets a test act
// between two pages of a pass.
using AfterPage = std::function<void(std::string_view rel)>;

}  // namespace qarn_agent::brain::folder
