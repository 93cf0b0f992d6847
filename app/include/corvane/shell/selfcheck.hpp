// The engine self-check: a diagnostic probe that, when the environment asks
// for it, starts a speech engine of its own and asks it "hello" every two
// seconds for about two minutes, logging each change of its answer. It never
// touches the app's own engines; a child that keeps dying counts toward the
// shared breaker like any engine child.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "qarn_engine_proto/breaker.hpp"
#include "qarn_engine_proto/client.hpp"

namespace corvane::selfcheck {

inline constexpr std::string_view kTarget = "corvane::selfcheck";
inline constexpr std::string_view kSwitchEnv = "CORVANE_SELFCHECK_ENGINE";
inline constexpr int kProbes = 60;
inline constexpr auto kFirstWait = std::chrono::seconds(3);
inline constexpr auto kProbeInterval = std::chrono::seconds(2);

// On only when the switch is exactly "1" and the data folder comes from the
// CORVANE_DATA_DIR override.
bool switched_on(std::optional<std::string_view> switch_value, bool data_dir_overridden);

// Returns at once; when switched on, logs that the probe is on and starts it
// on the run time with an engine of its own for this data folder.
void start(const std::filesystem::path& data_dir, std::shared_ptr<qarn_engine_proto::Breaker> breaker);

// A pause of the probe; the real one waits on a timer.
using Pause = std::function<qarn_engine_proto::Awaitable<void>(std::chrono::milliseconds)>;

// The probe itself: waits, asks `hello` 60 times with pauses between, logs
// each change of answer, then releases the engine.
qarn_engine_proto::Awaitable<void> probe(std::shared_ptr<qarn_engine_proto::Engine> engine, Pause pause);

}  // namespace corvane::selfcheck
