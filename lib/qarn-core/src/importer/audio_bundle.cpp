// An ordinary folder's files, and the one bundle such a folder can form: a
// lone recording with the transcripts that share its stem (call.m4a with
// call.vtt and call.srt) is one meeting, with the best transcript read.
#include <algorithm>
#include <ranges>

#include "importer/file_names.hpp"
#include "importer/scanner.hpp"
#include "qarn_core/text/unicode.hpp"

namespace qarn_core::importer::scan {
namespace {

bool is_transcript(const Item& item) { return std::holds_alternative<qarn_import::Transcript>(item.parsed); }
bool is_audio(const Item& item) { return std::holds_alternative<Audio>(item.parsed); }

// Stems compare without regard to case, by the full Unicode rules.
std::string folded_stem(const Item& item) {
  return unicode_lower(stem_of(file_name_text(item.path).value_or(std::string())));
}

}  // namespace

std::uint8_t format_rank(qarn_import::Format format) {
  using qarn_import::Format;
  switch (format) {
    case Format::Markdown: return 0;
    case Format::Vibe:
    case Format::Meetily: return 1;
    case Format::Vtt: return 2;
    case Format::Text:
    case Format::Otter: return 3;
    case Format::Srt:
    case Format::Docx:
    case Format::Json: return 4;
  }
  return 4;
}

void Scanner::plain(const FileList& files) {
  std::vector<Item> kept;
  for (const auto& file : files) {
    if (!admit(file.path)) break;
    auto meta = read_meta(file.path, Links::DontFollow);
    if (!meta) continue;
    if (auto item = this->file(file.path, *meta, false)) kept.push_back(std::move(*item));
  }
  if (auto pair = audio_bundle(kept)) push(std::move(*pair));
  for (auto& item : kept) push(std::move(item));
}

std::optional<Item> audio_bundle(std::vector<Item>& items) {
  if (std::ranges::count_if(items, is_audio) != 1) return std::nullopt;
  auto audio = std::ranges::find_if(items, is_audio);
  const std::string stem = folded_stem(*audio);

  std::vector<std::size_t> transcripts;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (is_transcript(items[i]) && folded_stem(items[i]) == stem) transcripts.push_back(i);
  if (transcripts.empty()) return std::nullopt;

  auto rank = [&](std::size_t i) { return format_rank(std::get<qarn_import::Transcript>(items[i].parsed).format); };
  std::ranges::stable_sort(transcripts, [&](std::size_t a, std::size_t b) {
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    return items[a].path < items[b].path;
  });

  Item& chosen = items[transcripts.front()];
  Item pair;
  pair.parsed = std::move(chosen.parsed);
  pair.hash = std::move(chosen.hash);
  pair.id = audio->id;
  pair.path = audio->path;
  pair.audio = {audio->path};
  for (std::size_t i : transcripts | std::views::drop(1)) pair.files.push_back(items[i].path);
  pair.source = chosen.path;
  pair.bundle = Bundle::AudioPair;

  // The joined files are not items of their own.
  std::vector<bool> joined(items.size(), false);
  joined[static_cast<std::size_t>(audio - items.begin())] = true;
  for (std::size_t i : transcripts) joined[i] = true;
  std::vector<Item> rest;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (!joined[i]) rest.push_back(std::move(items[i]));
  items = std::move(rest);
  return pair;
}

}  // namespace qarn_core::importer::scan
