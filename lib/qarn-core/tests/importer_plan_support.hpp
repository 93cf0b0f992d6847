// Scan items built by hand for the import plan's tests: notes, transcripts,
// audio files and recording folders as the scanner would hand them over.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "qarn_core/importer/plan.hpp"

namespace qarn_core::importer::testing {

using qarn_import::Format;
using qarn_import::Note;
using qarn_import::Transcript;
using qarn_import::When;

inline scan::Item plan_item(std::string id, std::filesystem::path path, scan::ItemParsed parsed) {
  scan::Item item;
  item.id = std::move(id);
  item.path = std::move(path);
  item.parsed = std::move(parsed);
  return item;
}

inline Transcript transcript_of(Format format, std::size_t turns = 1) {
  Transcript t;
  t.format = format;
  for (std::size_t i = 0; i < turns; ++i)
    t.turns.push_back({"Ana", static_cast<std::int64_t>(i) * 1000, static_cast<std::int64_t>(i) * 1000 + 900, "Hi"});
  return t;
}

inline scan::Item audio_file(std::string id, std::filesystem::path path) {
  auto item = plan_item(std::move(id), path, scan::Audio{path.extension().string().substr(1)});
  item.audio = {std::move(path)};
  return item;
}

inline scan::Item recording_folder(std::string id, std::filesystem::path path, scan::Bundle bundle,
                                   Transcript transcript) {
  auto item = plan_item(std::move(id), path, std::move(transcript));
  item.bundle = bundle;
  item.audio = {path / "audio.wav"};
  return item;
}

inline When utc(std::int64_t ms) { return qarn_import::Utc{ms}; }
inline When day(unsigned y, unsigned m, unsigned d) { return *qarn_import::Date::make(y, m, d); }
inline When local(unsigned y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s) {
  return *qarn_import::LocalTime::make(y, mo, d, h, mi, s);
}

// 2024-03-05T00:00:00Z.
inline constexpr std::int64_t kMarch5Ms = 1'709'596'800'000;
inline constexpr std::int64_t kHourMs = 3'600'000;

}  // namespace qarn_core::importer::testing
