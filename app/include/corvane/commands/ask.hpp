// "Ask Orvek": a question the user types about their meetings, answered by
// the built-in agent's AI source from numbered sources the library holds,
// with citations that point into meetings. Nothing is stored.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/bridge/bridge.hpp"
#include "corvane/bridge/helpers.hpp"
#include "qarn_agent/brain/ask/sources.hpp"
#include "qarn_agent/brain/source.hpp"
#include "qarn_core/settings/settings.hpp"

namespace corvane::commands::brain {

inline constexpr std::string_view kSetUpAiToAsk = "Set up AI in Settings to ask about your meetings.";
inline constexpr std::string_view kTypeAQuestion = "Type a question first.";
inline constexpr std::string_view kMeetingsUnreadable = "Ask Orvek could not read your meetings.";
// An answer is short: the model is asked for no more than this.
inline constexpr std::uint32_t kAskReplyTokens = 2048;

// The built-in agent's AI source, or why there is none to ask. Reads
// brain.json and the secrets store.
Answered<qarn_agent::brain::source::BuiltinSource> ask_source(const qarn_core::settings::Settings& settings,
                                                              const std::filesystem::path& data_dir);

// The question trimmed and the meeting it is about, if any; refused when
// the question is blank or the meeting id is no identifier.
Answered<qarn_agent::brain::ask::AskQuery> ask_query(std::string_view question,
                                                     const std::optional<std::string>& meeting_id);

// "ask_orvek".
std::vector<Command> ask_commands();

}  // namespace corvane::commands::brain
