// Applying an assistant's setting change and answering the person: every
// change goes through the owner's own command body or function (the settings
// patch, the agent profile, the collection, the model choice, the detection
// settings, brain.json, the sync handle), run to completion on the calling
// thread. That thread must not be a blocking-pool thread: the bodies post
// their own work to the pool, and a pool thread waiting on a full pool never
// wakes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/agent_settings/review.hpp"
#include "corvane/shell/app.hpp"

namespace corvane::agent_settings {

inline constexpr std::string_view kSyncUnavailable = "Sync is not available on this computer right now.";
inline constexpr std::string_view kCollectionGone = "That collection no longer exists.";
inline constexpr std::string_view kAssistantGone = "That assistant no longer exists in Orvek.";
inline constexpr std::string_view kNoEffort =
    "That assistant does not run a program on this computer, so it has no effort setting.";
inline constexpr std::string_view kTemplateChanged =
    "That template was changed or removed after the assistant asked, so nothing was replaced. Ask the assistant "
    "again if you still want this change.";
inline constexpr std::string_view kSyncStartedNote =
    "Sync started in that folder. Settings, Sync shows its recovery code.";

// Makes the change through its owner; the owner's sentence when it refuses.
Answered<void> apply(App& app, const qarn_mcp::settings_registry::Change& change);

// The note kept with a request once its change was applied, if any.
std::optional<std::string_view> applied_note(const qarn_mcp::settings_registry::Change& change);

using Applier = std::function<Answered<void>(const qarn_mcp::settings_registry::Change&)>;

// The person's approval or decline of one pending request. An approved
// request is claimed, checked again, applied and finished here; the answer is
// its view afterwards.
Answered<SettingRequestView> answer(const qarn_core::Db& db, std::string_view id, bool approve, std::int64_t now,
                                    bool restricted, const Applier& apply_change, const Lookup& lookup);

}  // namespace corvane::agent_settings
