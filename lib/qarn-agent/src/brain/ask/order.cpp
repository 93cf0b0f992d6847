// Ordering and numbering Ask's sources.
#include "qarn_agent/brain/ask/order.hpp"

#include <algorithm>

namespace qarn_agent::brain::ask {
namespace {

int group(SourceKind kind) {
  switch (kind) {
    case SourceKind::AboutPerson:
      return 0;
    case SourceKind::FollowUps:
      return 1;
    case SourceKind::Summary:
    case SourceKind::Excerpt:
      return 2;
  }
  return 2;
}

bool before(const Source& a, const Source& b) {
  const int ga = group(a.kind);
  const int gb = group(b.kind);
  if (ga != gb) return ga < gb;
  if (ga != 2) return false;
  if (a.started_at != b.started_at) return a.started_at > b.started_at;
  if (a.meeting_id != b.meeting_id) return a.meeting_id < b.meeting_id;
  const bool a_summary = a.kind == SourceKind::Summary;
  const bool b_summary = b.kind == SourceKind::Summary;
  if (a_summary != b_summary) return a_summary;
  if (a_summary) return false;
  return a.at_ms < b.at_ms;
}

}  // namespace

std::vector<Source> interleave(std::vector<Source> first, std::vector<Source> second) {
  std::vector<Source> out;
  out.reserve(first.size() + second.size());
  for (std::size_t i = 0; i < std::max(first.size(), second.size()); ++i) {
    if (i < first.size()) out.push_back(std::move(first[i]));
    if (i < second.size()) out.push_back(std::move(second[i]));
  }
  return out;
}

void number(std::vector<Source>& sources) {
  std::ranges::stable_sort(sources, before);
  for (std::size_t i = 0; i < sources.size(); ++i) sources[i].num = i + 1;
}

}  // namespace qarn_agent::brain::ask
