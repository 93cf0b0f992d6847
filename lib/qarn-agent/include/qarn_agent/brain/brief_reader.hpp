// The lenient reading of a model's brief. Models wrap their JSON in fences
// or prose, nest it under another key or inside a JSON string, spell keys in
// any case, give a string where a list belongs and write times in several
// forms; this turns any such value or reply text into a `Brief`, dropping
// only the pieces that do not read. The summary exchange reads every reply
// with it, and the merge in the app reads its merged brief back through it.
// Pure functions, no shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "qarn_agent/brain/schema.hpp"
#include "qarn_support/result.hpp"

namespace qarn_agent::brain::schema {

// Why a reply gave no brief, in this order; `message` gives the sentence.
enum class BriefReadError { NoSummary, NotAnObject, Empty };

std::string_view message(BriefReadError error);

template <class T>
using BriefReadResult = qarn_support::Result<T, BriefReadError>;

// `bound_ms`, when given, is the length of the recording: no time read goes
// past it, and a bare number under it may already be milliseconds.

// A JSON value: a tool call's input, or a merged brief. The caller's value
// is not changed.
BriefReadResult<Brief> parse_brief_value(const nlohmann::json& value, std::optional<std::uint64_t> bound_ms);
// A reply's text: the whole text, else its first fenced block, else each
// balanced object in turn.
BriefReadResult<Brief> parse_brief_text(std::string_view text, std::optional<std::uint64_t> bound_ms);

}  // namespace qarn_agent::brain::schema
