#include "qarn_import/model.hpp"

#include <fmt/format.h>

namespace qarn_import {

std::string_view format_name(Format format) {
  switch (format) {
    case Format::Markdown: return "markdown";
    case Format::Text: return "text";
    case Format::Otter: return "otter";
    case Format::Srt: return "srt";
    case Format::Vtt: return "vtt";
    case Format::Docx: return "docx";
    case Format::Json: return "json";
    case Format::Vibe: return "vibe";
    case Format::Meetily: return "meetily";
  }
  return "text";
}

std::string ParseError::text() const {
  switch (kind_) {
    case Kind::Unsupported: return fmt::format("this kind of file can't be imported ({})", detail_);
    case Kind::TooLarge: return "the file is too large to import";
    case Kind::NotText: return "the file is not readable text";
    case Kind::Empty: return "the file has no transcript or note in it";
    case Kind::Json: return fmt::format("the JSON could not be read ({})", detail_);
    case Kind::Docx: return fmt::format("the Word document could not be read ({})", detail_);
    case Kind::RecordingFolder:
      return fmt::format("this file is part of a recording folder ({}): import the folder instead", detail_);
  }
  return {};
}

}  // namespace qarn_import
