// How the log names a library error without its own text: the short word of
// its kind, and the line "<context>: <kind word>". The command modules share
// them (bridge/helpers.hpp names them as its own), and so do the shared state
// and the background passes below the commands.
#pragma once

#include <string_view>

#include "qarn_core/library/error.hpp"

namespace corvane::core_errors {

// The lines keep the command layer's log target, where they were first
// written.
inline constexpr std::string_view kTarget = "corvane::commands";

// The short word the log names a library error's kind by: "database",
// "file", "not found", "invalid request", "key store", "voice storage off",
// "disk full";
// kinds a user cannot act on read "other".
std::string_view error_kind_word(const qarn_core::Error& error);

// Logs "<context>: <kind word>" without the error's own text, for callers
// that answer with a sentence of their own or only report the failure.
void log_core_error(std::string_view context, const qarn_core::Error& error);

}  // namespace corvane::core_errors
