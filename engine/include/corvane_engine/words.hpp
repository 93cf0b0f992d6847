// Turning one chunk's timed tokens into words: a token that starts with the
// word mark "▁" (or a space) opens a word, any other continues the current one.
#pragma once

#include <string>
#include <vector>

#include "corvane_engine/asr.hpp"
#include "qarn_engine_proto/types.hpp"

namespace corvane_engine::words {

// Uses the first min(tokens, spans) tokens; words without text are dropped.
std::vector<qarn_engine_proto::Word> group(const std::vector<std::string>& tokens,
                                           const std::vector<asr::TokenSpan>& spans);

}  // namespace corvane_engine::words
