#include "repo/label_tally.hpp"

#include <algorithm>
#include <functional>

#include "qarn_core/db/json_text.hpp"
#include "qarn_core/text/unicode.hpp"

namespace qarn_core::repo {

std::vector<std::string> stored_labels(const std::optional<std::string>& json) {
  if (!json) return {};
  return parse_json_string_array(*json).value_or(std::vector<std::string>{});
}

void LabelTally::add(const std::string& label, std::uint32_t count) {
  auto [it, fresh] = by_key_.try_emplace(unicode_lower(label), LabelCount{label, 0});
  auto& total = it->second.second;
  total = count > UINT32_MAX - total ? UINT32_MAX : total + count;
}

std::vector<LabelCount> LabelTally::most_used_first() {
  std::vector<LabelCount> out;
  out.reserve(by_key_.size());
  for (auto& [key, entry] : by_key_) out.push_back(std::move(entry));
  by_key_.clear();
  std::ranges::stable_sort(out, std::greater<>{}, &LabelCount::second);
  return out;
}

}  // namespace qarn_core::repo
