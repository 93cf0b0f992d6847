// Counting labels and tags that compare by their Unicode lower-case form:
// the first spelling met is the one shown. Shared by the task label list and
// the meeting tag list.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qarn_core/repo/tasks.hpp"

namespace qarn_core::repo {

// A stored list of labels or tags read leniently: NULL, and text that is not
// a JSON array of strings, read as no labels.
std::vector<std::string> stored_labels(const std::optional<std::string>& json);

class LabelTally {
 public:
  void add(const std::string& label, std::uint32_t count);
  // Highest count first; equal counts by lower-case form, byte by byte.
  std::vector<LabelCount> most_used_first();

 private:
  // Keyed by lower-case form, so iteration is already in the tie order.
  std::map<std::string, LabelCount> by_key_;
};

}  // namespace qarn_core::repo
