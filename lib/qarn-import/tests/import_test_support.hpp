// Helpers shared by the import reader tests: short constructors for turns
// and readable failure output for the model's records.
#pragma once

#include <ostream>

#include "qarn_import/model.hpp"

namespace qarn_import {

inline std::ostream& operator<<(std::ostream& os, const TranscriptTurn& t) {
  os << "{" << (t.speaker ? *t.speaker : "-") << " ";
  if (t.start_ms) os << *t.start_ms; else os << "?";
  os << "..";
  if (t.end_ms) os << *t.end_ms; else os << "?";
  return os << " \"" << t.text << "\"}";
}

inline std::ostream& operator<<(std::ostream& os, const ActionItem& a) {
  os << "{\"" << a.text << "\" ";
  if (!a.owner) os << "no owner";
  else if (std::holds_alternative<Me>(*a.owner)) os << "me";
  else os << "named " << std::get<Named>(*a.owner).names;
  return os << (a.done ? " done}" : " open}");
}

namespace testing {

inline TranscriptTurn turn(std::optional<std::string> speaker, std::optional<std::int64_t> start,
                           std::optional<std::int64_t> end, std::string text) {
  return TranscriptTurn{std::move(speaker), start, end, std::move(text)};
}

inline LocalTime local(int y, int mo, int d, int h, int mi, int s = 0) { return *LocalTime::make(y, mo, d, h, mi, s); }
inline Date day(int y, int m, int d) { return *Date::make(y, m, d); }
inline When utc(int y, int mo, int d, int h, int mi, int s = 0) { return Utc{local(y, mo, d, h, mi, s).as_if_utc_ms()}; }

}  // namespace testing
}  // namespace qarn_import
