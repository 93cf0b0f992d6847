#include <gtest/gtest.h>

#include "qarn_import/model.hpp"

namespace qarn_import {
namespace {

TEST(ImportModel, RefusalsShowTheirUserTexts) {
  struct Case {
    ParseError error;
    const char* text;
  };
  const Case cases[] = {
      {ParseError::unsupported(""), "this kind of file can't be imported ()"},
      {ParseError::unsupported("pdf"), "this kind of file can't be imported (pdf)"},
      {ParseError::too_large(), "the file is too large to import"},
      {ParseError::not_text(), "the file is not readable text"},
      {ParseError::empty(), "the file has no transcript or note in it"},
      {ParseError::json("line 3, column 7"), "the JSON could not be read (line 3, column 7)"},
      {ParseError::docx("no document part"), "the Word document could not be read (no document part)"},
      {ParseError::recording_folder(std::string(kMeetilyMetadata)),
       "this file is part of a recording folder (Meetily metadata): import the folder instead"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.text(), c.text);
}

TEST(ImportModel, FormatsHaveFixedCodesAndNames) {
  const std::pair<Format, const char*> names[] = {
      {Format::Markdown, "markdown"}, {Format::Text, "text"}, {Format::Otter, "otter"},
      {Format::Srt, "srt"},           {Format::Vtt, "vtt"},   {Format::Docx, "docx"},
      {Format::Json, "json"},         {Format::Vibe, "vibe"}, {Format::Meetily, "meetily"},
  };
  for (std::size_t i = 0; i < std::size(names); ++i) {
    EXPECT_EQ(static_cast<int>(names[i].first), static_cast<int>(i));
    EXPECT_EQ(format_name(names[i].first), names[i].second);
  }
}

}  // namespace
}  // namespace qarn_import
