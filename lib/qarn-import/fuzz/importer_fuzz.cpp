// Fuzz driver for the import readers that see raw file text: front matter,
// civil time, the label predicates, the transcript and note readers.
// Imported files are outside input of any shape, including invalid UTF-8,
// so every reader must stay total and within bounds on any byte string.
//
// The entry point has libFuzzer's signature; fuzz_main.cpp drives it with
// random and mutated inputs so that it runs under the project's own
// compiler with AddressSanitizer and UBSan:
//   cmake -S . -B build-asan -G Ninja -DQARN_SANITIZE=ON -DQARN_FUZZ=ON
//   ninja -C build-asan qarn_importer_fuzz
//   build-asan/lib/qarn-import/qarn_importer_fuzz [iterations] [seed]
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "qarn_import/frontmatter.hpp"
#include "qarn_import/labels.hpp"
#include "qarn_import/note.hpp"
#include "qarn_import/subtitle.hpp"
#include "qarn_import/text.hpp"
#include "qarn_import/time.hpp"

using namespace qarn_import;

namespace {

void time_readers(std::string_view s) {
  (void)time::parse_date_prefix(s);
  (void)time::find_date(s);
  (void)time::find_time_at(s);
  (void)time::find_time(s);
  (void)time::parse_iso(s);
  (void)time::parse_clock(s);
  (void)time::find_clocks(s);
  (void)time::parse_zone(s);
  (void)time::offset_at(s, true);
  (void)time::offset_at(s, false);
}

void label_readers(std::string_view s) {
  (void)labels::plain_wikilinks(s);
  (void)labels::wikilink_target(s);
  (void)labels::clean_label(s);
  (void)labels::is_speaker(s);
  (void)labels::strip_leading_date(s);
  (void)labels::is_generic_title(s);
  (void)labels::title_similarity(s, s.substr(s.size() / 2));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view s(reinterpret_cast<const char*>(data), size);
  auto [fm, body] = frontmatter::split(s);
  for (const auto& [key, value] : fm.entries()) {
    (void)fm.get(key);
    (void)value.items();
    if (const auto* text = value.text()) time_readers(*text);
  }
  (void)frontmatter::strip_comment(s);
  (void)frontmatter::unquote(s);
  time_readers(s);
  label_readers(s);
  (void)note::when_from_front_matter(fm);
  (void)note::header_time(s, std::nullopt);
  (void)note::header_minutes(s);
  (void)text::parse_text_transcript("2024-03-05 call.txt", s);
  (void)text::parse_markdown_transcript("call.md", s);
  (void)subtitle::parse_srt("a.srt", s);
  (void)subtitle::parse_vtt("a.vtt", s);
  (void)note::parse_note("2024-03-05 sync.md", s);
  (void)note::has_meeting_cue("sync.md", s);
  if (size >= 8) {
    std::int64_t ms = 0;
    for (int i = 0; i < 8; ++i) ms = (ms << 8) | data[i];
    auto t = LocalTime::utc_civil(ms);
    (void)time::us_daylight(t);
    (void)t.as_if_utc_ms();
  }
  return 0;
}
