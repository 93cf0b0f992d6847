// The Word document of a meeting: three fixed-order package parts, the main
// document built paragraph by paragraph.
#include "qarn_core/export/docx.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "qarn_core/export/text_parts.hpp"
#include "qarn_core/text/text.hpp"
#include "stored_zip.hpp"

namespace qarn_core::export_ {
namespace {

constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

constexpr std::string_view kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/word/document.xml" )"
    R"(ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
    R"(</Types>)";

constexpr std::string_view kRelationships =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" )"
    R"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" )"
    R"(Target="word/document.xml"/>)"
    R"(</Relationships>)";

constexpr std::string_view kDocumentStart =
    R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)";
constexpr std::string_view kDocumentEnd = "<w:sectPr/></w:body></w:document>";

constexpr std::uint32_t kTitleSize = 36;    // 18 pt
constexpr std::uint32_t kHeadingSize = 28;  // 14 pt

// What a paragraph keeps: of the controls only the tab, line feed and
// carriage return XML 1.0 allows (DEL and the C1 controls it allows too, but
// they are no text), and no U+FFFE or U+FFFF (surrogates never decode).
bool kept_char(char32_t cp) {
  if (qarn_support::is_control(cp)) return cp == U'\t' || cp == U'\n' || cp == U'\r';
  return cp != 0xFFFE && cp != 0xFFFF;
}

// The text as character data: markup characters as references, controls and
// characters XML cannot hold dropped, bytes that are not UTF-8 shown as U+FFFD.
std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t cp = qarn_support::next_code_point(text, pos);
    if (cp == qarn_support::kInvalidCodePoint) cp = qarn_support::kReplacementCharacter;
    switch (cp) {
      case U'"': out += "&quot;"; break;
      case U'&': out += "&amp;"; break;
      case U'<': out += "&lt;"; break;
      case U'>': out += "&gt;"; break;
      default:
        if (kept_char(cp)) qarn_support::append_code_point(out, cp);
    }
  }
  return out;
}

// Whether text reads right to left: its first letter of a strong direction
// is Hebrew, Arabic or of their kin, as the Unicode bidirectional algorithm
// decides a paragraph's direction. Word does not decide it for itself.
enum class Direction { left_to_right, right_to_left };

Direction direction_of(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t cp = qarn_support::next_code_point(text, pos);
    if (cp == qarn_support::kInvalidCodePoint) continue;
    const UCharDirection direction = u_charDirection(static_cast<UChar32>(cp));
    if (direction == U_LEFT_TO_RIGHT) return Direction::left_to_right;
    if (direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC) return Direction::right_to_left;
  }
  return Direction::left_to_right;
}

std::string paragraph(std::string_view text, RunLook look, Direction direction) {
  const bool rtl = direction == Direction::right_to_left;
  std::string properties;
  if (look.bold) properties += "<w:b/>";
  if (look.size) properties += fmt::format(R"(<w:sz w:val="{}"/>)", *look.size);
  if (rtl) properties += "<w:rtl/>";
  if (!properties.empty()) properties = "<w:rPr>" + properties + "</w:rPr>";
  const std::string_view paragraph_properties = rtl ? "<w:pPr><w:bidi/></w:pPr>" : "";
  return fmt::format(R"(<w:p>{}<w:r>{}<w:t xml:space="preserve">{}</w:t></w:r></w:p>)", paragraph_properties,
                     properties, escaped(text));
}

std::string heading(std::string_view text) { return para(text, {.bold = true, .size = kHeadingSize}); }
std::string plain(std::string_view text) { return para(text); }

std::string body(const ExportMeeting& meeting) {
  std::string out = para(meeting.title, {.bold = true, .size = kTitleSize});
  out += plain(fmt::format("{}", fmt::join(meta(meeting), ", ")));
  if (meeting.summary) {
    out += heading("Summary");
    for (const auto& line : plain_lines(*meeting.summary))
      if (!line.empty()) out += plain(line);
  }
  if (!meeting.tasks.empty()) {
    out += heading("Tasks");
    for (const auto& task : meeting.tasks) out += plain(fmt::format("[{}] {}", task.done ? 'x' : ' ', task_line(task)));
  }
  if (!meeting.turns.empty()) {
    out += heading("Transcript");
    for (const auto& turn : meeting.turns)
      // A turn reads in the direction of its words, whoever spoke them.
      out += paragraph(fmt::format("{} ({}): {}", turn.speaker, turn_stamp(turn.start_ms), trim(turn.text)), {},
                       direction_of(turn.text));
  } else if (meeting.not_transcribed) {
    out += heading("Transcript");
    out += plain(kNotTranscribed);
  }
  return out;
}

}  // namespace

std::string para(std::string_view text, RunLook look) { return paragraph(text, look, direction_of(text)); }


std::string to_docx(const ExportMeeting& meeting) {
  const std::string document = fmt::format("{}{}{}{}", kDeclaration, kDocumentStart, body(meeting), kDocumentEnd);
  return stored_zip({{"[Content_Types].xml", kContentTypes},
                     {"_rels/.rels", kRelationships},
                     {"word/document.xml", document}});
}

}  // namespace qarn_core::export_
