// From pairing to plan: each group of items becomes a planned meeting with
// its start, duration, title, kind and receipt, and the meetings are put in
// the order the user reviews them.
#include <algorithm>

#include <fmt/format.h>

#include "pairing.hpp"
#include "plan_build.hpp"
#include "qarn_core/importer/plan_order.hpp"
#include "qarn_support/text.hpp"

namespace qarn_core::importer::pair {
namespace {

using qarn_import::LocalTime;

constexpr std::string_view kSegmentSuffix = ", part of a longer recording";

// A start moved into a segment: an exact one by the milliseconds, a local
// one on its wall clock; a day, or a start that does not read, unchanged.
Started shifted(const Started& start, std::int64_t by_ms) {
  const auto when = start.when();
  if (!when) return start;
  if (const auto* utc = std::get_if<qarn_import::Utc>(&*when)) return Started::from_when(qarn_import::Utc{utc->ms + by_ms});
  if (const auto* local = std::get_if<LocalTime>(&*when))
    return Started::from_when(LocalTime::utc_civil(local->as_if_utc_ms() + by_ms));
  return start;
}

bool has_precision(const PlanItem* item, std::initializer_list<Precision> wanted) {
  return item && item->when && std::ranges::find(wanted, item->when->precision) != wanted.end();
}

// Whether some folder above the note is named like the Pellam notes folder.
bool under_pellam_folder(const std::filesystem::path& path) {
  for (const auto& component : path.parent_path())
    if (qarn_support::ascii_lower(component.string()).starts_with("pellam")) return true;
  return false;
}

std::optional<Started> start_of(const PlanItem* note, const PlanItem* transcript, const PlanItem* recording) {
  const bool plain = transcript && transcript->role == ItemRole::Transcript;
  const PlanItem* chosen = nullptr;
  if (plain && has_precision(transcript, {Precision::Exact}))
    chosen = transcript;
  else if (has_precision(note, {Precision::Exact, Precision::Local}))
    chosen = note;
  else if (has_precision(recording, {Precision::Exact, Precision::Local}))
    chosen = recording;
  else if (plain && has_precision(transcript, {Precision::Local}))
    chosen = transcript;
  else if (has_precision(note, {Precision::Day}))
    chosen = note;
  else if (has_precision(transcript, {Precision::Day}))
    chosen = transcript;
  else if (has_precision(recording, {Precision::Day}))
    chosen = recording;
  if (!chosen) return std::nullopt;
  return chosen->when;
}

std::string receipt_of(const PlanItem* note, const PlanItem* recording, const PlanItem* transcript,
                       bool has_transcript, bool has_audio) {
  const std::string_view app = recording && recording->role == ItemRole::Meetily ? "Meetily" : "Vibe";
  if (!note) {
    if (recording) return fmt::format("Imported from {}", app);
    if (transcript) return has_audio ? "Imported transcript and audio" : "Imported transcript";
    return "Imported recording";
  }
  std::string first = !note->pellam                 ? "Imported notes"
                      : under_pellam_folder(note->path) ? "Imported from Pellam's notes"
                                                        : "Imported from your notes";
  std::string second;
  if (recording)
    second = note->pellam ? std::string(app) : fmt::format("{} recording", app);
  else if (has_transcript)
    second = "transcript";
  else if (has_audio)
    second = "audio";
  return second.empty() ? first : fmt::format("{} and {}", first, second);
}

}  // namespace

PlannedMeeting build(const Slots& slots, std::span<const PlanItem> items) {
  const auto at = [&](const std::optional<std::size_t>& index) { return index ? &items[*index] : nullptr; };
  const PlanItem* note = at(slots.note);
  const PlanItem* transcript = at(slots.transcript);
  const PlanItem* recording = at(slots.recording);
  PlannedMeeting meeting;
  meeting.key = slots.key;
  const auto take_audio = [&](const PlanItem* item) {
    if (!item) return;
    for (const auto& path : item->audio)
      if (std::ranges::find(meeting.audio, path) == meeting.audio.end()) meeting.audio.push_back(path);
  };
  take_audio(recording);
  take_audio(transcript);
  for (const std::size_t index : slots.audio) take_audio(&items[index]);

  const bool has_transcript = transcript || (note && note->has_transcript);
  if (note && note->segment && (transcript || recording || !meeting.audio.empty())) meeting.segment = note->segment;

  meeting.started = start_of(note, transcript, recording);
  if (meeting.started && meeting.segment) meeting.started = shifted(*meeting.started, meeting.segment->first);

  if (meeting.segment)
    meeting.duration_ms = meeting.segment->second - meeting.segment->first;
  else if (note && note->duration_ms)
    meeting.duration_ms = note->duration_ms;
  else if (transcript && transcript->duration_ms)
    meeting.duration_ms = transcript->duration_ms;
  else if (recording && recording->duration_ms)
    meeting.duration_ms = recording->duration_ms;
  else if (transcript && transcript->last_turn_end_ms)
    meeting.duration_ms = transcript->last_turn_end_ms;
  else if (note && note->last_turn_end_ms)
    meeting.duration_ms = note->last_turn_end_ms;

  std::optional<std::string> title;
  for (const PlanItem* item : {note, transcript, recording})
    if (!title && item) title = item->title;
  for (const std::size_t index : slots.audio)
    if (!title) title = items[index].title;
  meeting.title = title.value_or("Imported meeting");

  if (recording)
    meeting.kind = recording->role == ItemRole::Meetily ? MeetingKind::Meetily : MeetingKind::Vibe;
  else if (note)
    meeting.kind = has_transcript ? MeetingKind::NotesTranscript : MeetingKind::Notes;
  else if (transcript)
    meeting.kind = MeetingKind::Transcript;
  else
    meeting.kind = MeetingKind::Audio;

  meeting.receipt = receipt_of(note, recording, transcript, has_transcript, !meeting.audio.empty());
  if (meeting.segment) meeting.receipt += kSegmentSuffix;
  meeting.paired = note && (recording || has_transcript || !slots.audio.empty());
  if (note) meeting.note = note->id;
  if (transcript) meeting.transcript = transcript->id;
  if (recording) meeting.recording = recording->id;
  for (const std::size_t index : slots.audio) meeting.audio_items.push_back(items[index].id);
  return meeting;
}

ImportPlan finish(std::vector<PlanItem> items, std::span<const Slots> slots, std::vector<Conflict> conflicts,
                  std::vector<std::pair<std::size_t, Skipped>> skipped) {
  ImportPlan plan;
  plan.groups.reserve(slots.size());
  for (const auto& group : slots) plan.groups.push_back(build(group, items));
  std::ranges::stable_sort(plan.groups, planned_before);
  for (const auto& group : plan.groups) {
    if (group.paired) continue;
    if (group.note)
      plan.unpaired.push_back(*group.note);
    else if (group.transcript)
      plan.unpaired.push_back(*group.transcript);
    else if (group.recording)
      plan.unpaired.push_back(*group.recording);
    else if (!group.audio_items.empty())
      plan.unpaired.push_back(group.audio_items.front());
  }
  plan.conflicts = std::move(conflicts);
  plan.skipped = in_item_order(std::move(skipped));
  plan.items = std::move(items);
  return plan;
}

ImportPlan plan(std::span<const scan::Item> items) {
  std::vector<PlanItem> summaries;
  summaries.reserve(items.size());
  for (const auto& item : items) summaries.push_back(summarize(item));
  std::vector<Info> infos;
  infos.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) infos.push_back(Info::of(items[i], summaries[i]));
  auto paired = run_pairing(infos, summaries);
  return finish(std::move(summaries), paired.groups, std::move(paired.conflicts), std::move(paired.skipped));
}

PlannedMeeting meeting_of(std::span<const scan::Item> items, std::string key) {
  std::vector<PlanItem> summaries;
  summaries.reserve(items.size());
  for (const auto& item : items) summaries.push_back(summarize(item));
  Slots slots;
  slots.key = std::move(key);
  for (std::size_t i = 0; i < summaries.size(); ++i) slots.take(i, summaries);
  return build(slots, summaries);
}

}  // namespace qarn_core::importer::pair
