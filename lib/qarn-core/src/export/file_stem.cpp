// The file name of an exported meeting.
#include <string_view>

#include "qarn_core/export/file_stem.hpp"
#include "qarn_core/text/text.hpp"

namespace qarn_core::export_ {
namespace {

constexpr std::size_t kMaxStemChars = 80;
constexpr std::string_view kFallbackStem = "meeting";
// Characters some file system or shell refuses or reads specially in a name.
constexpr std::u32string_view kUnsafe = U"/\\:*?\"<>|";

// A bidirectional control would make a file manager show the name turned
// around, so that a title could pass for a name of another kind of file.
bool becomes_blank(char32_t cp) {
  return qarn_support::is_control(cp) || qarn_support::is_bidi_control(cp) ||
         kUnsafe.find(cp) != std::u32string_view::npos;
}

// Bytes that are not UTF-8 become U+FFFD, so the name reads back as the text
// the command answers.
std::string safe_chars(std::string_view title) {
  return qarn_support::replace_code_points(qarn_support::lossy_utf8(title), becomes_blank, " ");
}

std::string_view trim_chars(std::string_view text, std::string_view chars, bool front) {
  if (front) {
    const auto first = text.find_first_not_of(chars);
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
  }
  const auto last = text.find_last_not_of(chars);
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

}  // namespace

std::string file_stem(const ExportMeeting& meeting) {
  const std::string safe = safe_chars(meeting.title);
  std::string collapsed;
  for (std::string_view piece : split_space(safe)) {
    if (!collapsed.empty()) collapsed += ' ';
    collapsed += piece;
  }
  std::string_view title = trim_chars(trim_chars(collapsed, ".", true), ".", false);
  title = trim(title);
  std::string stem = meeting.date.empty() ? std::string(title) : meeting.date + " " + std::string(title);
  std::string_view cut = first_chars(trim(stem), kMaxStemChars);
  cut = trim_chars(cut, ". ", false);
  return cut.empty() ? std::string(kFallbackStem) : std::string(cut);
}

}  // namespace qarn_core::export_
