// Word documents, read without a document library: the ZIP container is
// walked by hand to find and inflate "word/document.xml" under fixed size
// caps, its XML is scanned once with a small tag scanner (no tree, no
// recursion), and the paragraphs come out as Markdown-like text (headings as
// "#" lines, list items as "- " lines) for the transcript or note reader.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "qarn_import/model.hpp"
#include "qarn_support/result.hpp"

namespace qarn_import::docx {

// One open Word paragraph while the XML is walked.
struct Para {
  std::string text;
  std::optional<std::string> style;  // the paragraph's style id
  bool list = false;                 // carries list numbering
};

struct Rendered {
  bool list_item = false;
  std::string text;
  friend bool operator==(const Rendered&, const Rendered&) = default;
};

ParseResult parse_docx(std::string_view name, std::string_view bytes);
// The document's paragraphs as text.
qarn_support::Result<std::string, ParseError> docx_text(std::string_view bytes);
// None for a blank paragraph.
std::optional<Rendered> render(const Para& para);
// The "w:val" attribute of a start tag's inside (after the "<").
std::optional<std::string> attr(std::string_view tag);
ParseError damaged(std::string reason);

}  // namespace qarn_import::docx
