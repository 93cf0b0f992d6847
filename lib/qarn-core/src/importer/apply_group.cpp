// Which meetings one planned meeting's files go into. The first file that
// went into a meeting before leads the planned meeting back to it; files of
// other earlier meetings go back to theirs, and new files that would take a
// place the earlier meeting already has filled (by a file of this plan, or
// by an earlier planned meeting of this run) become a new meeting instead.
#include <algorithm>

#include "importer/apply_steps.hpp"

namespace qarn_core::importer::apply {
namespace {

constexpr std::string_view kNoFiles = "the meeting has no files";
constexpr std::string_view kNotInScan = "a file of this meeting is not in the scan";

struct Sorted {
  const scan::Item* item = nullptr;
  Known known;
  bool decides = false;
  std::optional<std::string> earlier;
};

std::vector<ItemKnown> with_known(const std::vector<const Sorted*>& members) {
  std::vector<ItemKnown> out;
  out.reserve(members.size());
  for (const Sorted* member : members) out.emplace_back(member->item, member->known);
  return out;
}

pair::PlannedMeeting replanned(const std::vector<const Sorted*>& members, const std::string& key) {
  std::vector<scan::Item> items;
  items.reserve(members.size());
  for (const Sorted* member : members) items.push_back(*member->item);
  return pair::meeting_of(items, key);
}

}  // namespace

Result<std::vector<Outcome>> write_group(Conn& conn, const Ctx& ctx, const pair::PlannedMeeting& planned,
                                         const Seen& seen) {
  const auto ids = item_ids(planned);
  if (ids.empty()) return fail(Error::invalid(std::string(kNoFiles)));
  std::vector<Sorted> sorted;
  sorted.reserve(ids.size());
  for (const auto& id : ids) {
    const scan::Item* item = ctx.item(id);
    if (!item) return fail(Error::invalid(std::string(kNotInScan)));
    sorted.push_back({item, {}, decides(ctx, planned, id), std::nullopt});
  }
  for (auto& entry : sorted) {
    entry.known = QARN_TRY(Known::of(conn, *entry.item));
    if (entry.decides) entry.earlier = QARN_TRY(entry.known.meeting(conn));
  }

  std::optional<std::string> target;
  for (const auto& entry : sorted)
    if (!target && entry.earlier) target = entry.earlier;

  const auto place_taken = [&](const Sorted& entry, Place place) {
    const MeetingPlace at{*target, place};
    if (seen.places.contains(at)) return true;
    const auto held = ctx.held.find(at);
    return held != ctx.held.end() &&
           std::ranges::any_of(held->second, [&](const std::string& id) { return id != entry.item->id; });
  };
  std::vector<const Sorted*> stay, split;
  std::vector<std::pair<std::string, std::vector<const Sorted*>>> others;
  for (const auto& entry : sorted) {
    if (entry.earlier && entry.earlier != target) {
      auto group = std::ranges::find(others, *entry.earlier, &decltype(others)::value_type::first);
      if (group == others.end()) group = others.insert(others.end(), {*entry.earlier, {}});
      group->second.push_back(&entry);
      continue;
    }
    const auto place = place_of(*entry.item);
    if (!entry.earlier && target && entry.decides && place && place_taken(entry, *place))
      split.push_back(&entry);
    else
      stay.push_back(&entry);
  }

  std::vector<Outcome> outcomes;
  const bool whole = stay.size() == sorted.size();
  const auto stay_planned = whole ? planned : replanned(stay, planned.key);
  auto outcome = QARN_TRY(write_part(conn, ctx, stay_planned, target, with_known(stay), seen));
  if (auto* written = std::get_if<Written>(&outcome); written && target) {
    written->places.clear();
    for (const Sorted* entry : stay) {
      const auto place = place_of(*entry->item);
      if (entry->decides && !entry->earlier && place) written->places.emplace_back(*target, *place);
    }
  }
  outcomes.push_back(std::move(outcome));
  if (!split.empty()) {
    auto fresh = QARN_TRY(write_part(conn, ctx, replanned(split, planned.key), std::nullopt, with_known(split), seen));
    outcomes.push_back(std::move(fresh));
  }
  for (const auto& [meeting, members] : others) {
    auto back = QARN_TRY(write_part(conn, ctx, replanned(members, planned.key), meeting, with_known(members), seen));
    outcomes.push_back(std::move(back));
  }
  return outcomes;
}

}  // namespace qarn_core::importer::apply
