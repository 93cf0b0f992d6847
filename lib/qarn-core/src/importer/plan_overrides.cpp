// The user's changes to a reviewed plan: items moved between meetings, left
// out or brought back. The plan is turned back into groups of item indexes,
// the changes are applied in order, and everything the meetings show is
// computed afresh. A conflict the user touched counts as decided.
#include <algorithm>
#include <map>
#include <set>

#include "plan_build.hpp"

namespace qarn_core::importer::pair {
namespace {

// Roles that can stand in a meeting; unusable items can only be skipped.
bool is_meeting_part(ItemRole role) {
  return role != ItemRole::NotAMeeting && role != ItemRole::Failed;
}

// A meeting of its own for the item, keyed by its id, numbered from 2 while
// a group (even an emptied one) holds that key.
Slots own_slots(std::size_t index, std::span<const Slots> groups, std::span<const PlanItem> items) {
  const std::string base = "m-" + items[index].id;
  std::string key = base;
  for (int n = 2; std::ranges::any_of(groups, [&](const Slots& s) { return s.key == key; }); ++n)
    key = base + "-" + std::to_string(n);
  Slots slots;
  slots.key = std::move(key);
  slots.take(index, items);
  return slots;
}

class Overrides {
 public:
  explicit Overrides(const ImportPlan& plan) : items_(plan.items) {
    for (std::size_t i = 0; i < items_.size(); ++i) index_.emplace(items_[i].id, i);
    for (const auto& meeting : plan.groups) {
      Slots slots;
      slots.key = meeting.key;
      slots.note = find(meeting.note);
      slots.transcript = find(meeting.transcript);
      slots.recording = find(meeting.recording);
      for (const auto& id : meeting.audio_items)
        if (const auto i = find(id)) slots.audio.push_back(*i);
      groups_.push_back(std::move(slots));
    }
    for (const auto& entry : plan.skipped)
      if (const auto i = find(entry.item_id)) skipped_.push_back({*i, entry});
  }

  void apply(const Override& change) {
    const auto index = find(change.item_id);
    if (!index) return;
    const bool movable = is_meeting_part(items_[*index].role);
    switch (change.op) {
      case Override::Op::Move:
        if (!movable) return;
        take_out(*index);
        unskip_entries(*index);
        move_into(*index, change.to_key);
        touched_.insert(change.item_id);
        break;
      case Override::Op::Skip:
        take_out(*index);
        unskip_entries(*index);
        skipped_.push_back({*index, Skipped{change.item_id, SkipReason::ByUser, std::nullopt}});
        touched_.insert(change.item_id);
        break;
      case Override::Op::Unskip:
        if (!movable || !unskip_entries(*index)) return;
        groups_.push_back(own_slots(*index, groups_, items_));
        touched_.insert(change.item_id);
        break;
    }
  }

  ImportPlan finish_with(std::vector<Conflict> conflicts) && {
    std::erase_if(groups_, [](const Slots& s) { return s.empty(); });
    std::erase_if(conflicts, [&](const Conflict& c) {
      return touched_.contains(c.claimed) || std::ranges::any_of(c.item_ids, [&](const auto& id) { return touched_.contains(id); });
    });
    return finish(items_, groups_, std::move(conflicts), std::move(skipped_));
  }

 private:
  std::optional<std::size_t> find(const std::optional<std::string>& id) const {
    if (!id) return std::nullopt;
    const auto it = index_.find(*id);
    if (it == index_.end()) return std::nullopt;
    return it->second;
  }

  // The item leaves every meeting; a recording that also had a transcript
  // serves again as its meeting's transcript.
  void take_out(std::size_t index) {
    for (auto& slots : groups_) {
      if (slots.note == index) slots.note.reset();
      if (slots.recording == index) slots.recording.reset();
      if (slots.transcript == index) {
        slots.transcript.reset();
        if (slots.recording && items_[*slots.recording].has_transcript) slots.transcript = slots.recording;
      }
      std::erase(slots.audio, index);
    }
  }

  // Whether the item was skipped; its entries are gone afterwards.
  bool unskip_entries(std::size_t index) {
    return std::erase_if(skipped_, [&](const auto& entry) { return entry.first == index; }) > 0;
  }

  void move_into(std::size_t index, const std::optional<std::string>& to_key) {
    const auto target = to_key ? std::ranges::find(groups_, *to_key, &Slots::key) : groups_.end();
    if (target == groups_.end()) {
      groups_.push_back(own_slots(index, groups_, items_));
      return;
    }
    const std::size_t at = static_cast<std::size_t>(target - groups_.begin());
    std::optional<std::size_t> displaced;
    Slots& slots = groups_[at];
    switch (items_[index].role) {
      case ItemRole::Meetily:
      case ItemRole::Vibe:
        displaced = slots.recording;
        if (slots.recording && slots.transcript == slots.recording) slots.transcript.reset();
        slots.recording.reset();
        break;
      case ItemRole::Note:
        displaced = slots.note;
        slots.note.reset();
        break;
      case ItemRole::Transcript:
        if (slots.transcript != slots.recording) displaced = slots.transcript;
        slots.transcript.reset();
        break;
      default: break;
    }
    slots.take(index, items_);
    // Appending may move the groups, so `slots` is not used after this.
    if (displaced) groups_.push_back(own_slots(*displaced, groups_, items_));
  }

  const std::vector<PlanItem>& items_;
  std::map<std::string, std::size_t, std::less<>> index_;
  std::vector<Slots> groups_;
  std::vector<std::pair<std::size_t, Skipped>> skipped_;
  std::set<std::string, std::less<>> touched_;
};

}  // namespace

ImportPlan apply_overrides(const ImportPlan& plan, std::span<const Override> overrides) {
  Overrides state(plan);
  for (const auto& change : overrides) state.apply(change);
  return std::move(state).finish_with(plan.conflicts);
}

std::vector<qarn_import::TranscriptTurn> slice_turns(std::span<const qarn_import::TranscriptTurn> turns,
                                                     Segment segment) {
  const auto [from, to] = segment;
  std::vector<qarn_import::TranscriptTurn> kept;
  for (const auto& turn : turns) {
    if (!turn.start_ms) continue;
    const std::int64_t start = *turn.start_ms;
    const bool spans = turn.end_ms && *turn.end_ms > start;
    if (spans ? !(start < to && *turn.end_ms > from) : !(from <= start && start < to)) continue;
    qarn_import::TranscriptTurn cut = turn;
    cut.start_ms = std::max(start, from) - from;
    if (turn.end_ms) cut.end_ms = std::min(std::max(*turn.end_ms, start), to) - from;
    kept.push_back(std::move(cut));
  }
  return kept;
}

}  // namespace qarn_core::importer::pair
