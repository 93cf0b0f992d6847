// Retention of always-on audio: conversations transcribed longer ago than
// `keep_audio_days` lose their `.wav` and `.flac` files; the meeting, its
// transcript and its other files stay.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "corvane/shell/app.hpp"
#include "qarn_core/repo/meetings.hpp"

namespace corvane::state {
struct AppState;
}

namespace corvane::detect::retention {

// The always-on conversations, ready, that ended (or, without an end,
// started) before `cutoff_ms`.
std::vector<std::string> pick(const std::vector<qarn_core::repo::Meeting>& meetings, std::int64_t cutoff_ms);

// One retention pass at `now_ms`; nothing without the detection service or
// with `keep_audio_days` 0.
void sweep(App& app, const state::AppState& shared, std::int64_t now_ms);

}  // namespace corvane::detect::retention
