// The categories of synced data and which kinds belong to each.
#include <nlohmann/json.hpp>

#include "qarn_sync/selection.hpp"

namespace qarn_sync {

std::string_view as_str(SyncCategory category) {
  switch (category) {
    case SyncCategory::Core: return "core";
    case SyncCategory::Voiceprints: return "voiceprints";
    case SyncCategory::Settings: return "settings";
    case SyncCategory::History: return "history";
    case SyncCategory::Recordings: return "recordings";
  }
  return "core";
}

SyncCategory category_of(EntityKind kind) {
  switch (kind) {
    case EntityKind::VoiceSample:
    case EntityKind::MeetingVoice: return SyncCategory::Voiceprints;
    case EntityKind::DeviceFreeSettings: return SyncCategory::Settings;
    case EntityKind::Dictation:
    case EntityKind::DictationMarks:
    case EntityKind::MeetingMark: return SyncCategory::History;
    case EntityKind::Tracks: return SyncCategory::Recordings;
    default: return SyncCategory::Core;
  }
}

bool Selection::has(SyncCategory category) const {
  switch (category) {
    case SyncCategory::Core: return true;
    case SyncCategory::Voiceprints: return voiceprints;
    case SyncCategory::Settings: return settings;
    case SyncCategory::History: return history;
    case SyncCategory::Recordings: return recordings;
  }
  return true;
}

std::string_view as_str(RecordingsMode mode) {
  switch (mode) {
    case RecordingsMode::Off: return "off";
    case RecordingsMode::OnDemand: return "on_demand";
    case RecordingsMode::Auto: return "auto";
  }
  return "off";
}

namespace selection {

std::string held_kinds_json(const Selection& selection) {
  auto held = nlohmann::json::array();
  for (auto kind : all_entity_kinds())
    if (!selection.has(category_of(kind))) held.push_back(as_str(kind));
  return held.dump();
}

}  // namespace selection
}  // namespace qarn_sync
