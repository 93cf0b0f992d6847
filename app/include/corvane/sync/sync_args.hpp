// Small pieces the sync commands share: the device-name argument and the
// two pairing-file panels, each shown from a thread of its own.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/shell/app.hpp"
#include "qarn_core/runtime/runtime.hpp"
#include "qarn_support/result.hpp"

namespace corvane::commands::sync {

inline constexpr std::string_view kPairingExtension = "corvane-pair";
inline constexpr std::string_view kPickerDidNotOpen = "The file picker could not be opened.";
inline constexpr std::string_view kSaveDidNotOpen = "The save dialog could not be opened.";

// A chosen path, none when the person cancelled, or a sentence.
using DialogAnswer = qarn_support::Result<std::optional<std::string>, std::string>;

// The name trimmed, or "A device name must be 1 to 64 characters."
qarn_support::Result<std::string, std::string> device_name_arg(std::string_view text);

// Runs `job` on a new thread "file-dialog" and awaits its answer; `fallback`
// when the thread cannot start or ends without answering.
qarn_core::Awaitable<DialogAnswer> on_dialog_thread(std::string fallback, std::function<DialogAnswer()> job);

namespace dialog {

// Blocking: the pairing file to read.
DialogAnswer open(App& app);
// Blocking: where to save the pairing file, `suggested` in the name field.
DialogAnswer save(App& app, std::string suggested);

}  // namespace dialog
}  // namespace corvane::commands::sync
