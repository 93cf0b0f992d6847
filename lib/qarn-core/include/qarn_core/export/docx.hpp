// A meeting as a Word document: a minimal Office Open XML package (content
// types, package relationships and the main document) in a ZIP archive
// written byte by byte, entries stored uncompressed with their CRC-32. The
// document holds what the plain-text export holds, as paragraphs with only
// bold and font size. Two exports of one meeting are byte-identical.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qarn_core/export/meeting.hpp"

namespace qarn_core::export_ {

// The archive's bytes.
std::string to_docx(const ExportMeeting& meeting);

// How a paragraph's one run looks: `para("Tasks", {.bold = true, .size = 28})`.
struct RunLook {
  bool bold = false;
  std::optional<std::uint32_t> size;  // in half-points; Word's own size when none
};

// One paragraph of one run as WordprocessingML; text that reads right to left
// (by its first letter of a strong direction) makes a right-to-left
// paragraph. The text is escaped and cleaned of everything XML 1.0 cannot
// hold, so every document parses.
std::string para(std::string_view text, RunLook look = {});

}  // namespace qarn_core::export_
