// The stored talk of each speaker of a meeting: the `spans` column of
// `speaker_spans`, written as "start-end" pairs in plain decimal joined by ","
// ("0-1500,3000-4200"). A later detection run matches its new clusters to the
// old keys by overlap with these spans, so a key follows its speaker even
// when no voice embedding is stored. Staging writes the column; the
// same-person merge reads, merges and writes it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/speakers/records.hpp"
#include "qarn_core/db/db.hpp"

namespace qarn_core::pipeline::speakers {

// In the order given; the empty list is the empty text.
std::string format_spans(const std::vector<Span>& spans);

// Never fails: a piece that is not two plain numbers (an optional "+" each)
// fitting in 64 bits is skipped, which at worst shortens a speaker's talk.
// Order and overlaps are not checked: "5-3" reads as (5, 3).
std::vector<Span> parse_spans(std::string_view text);

// Every stored speaker's spans of the meeting, by key; runs on the caller's
// connection and transaction.
Result<std::map<std::string, std::vector<Span>>> read_spans(Conn& conn, std::string_view meeting_id);

// The length of all spans together.
std::uint64_t total_ms(const std::vector<Span>& spans);

}  // namespace qarn_core::pipeline::speakers
