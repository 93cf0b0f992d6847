// The Word document: the stored ZIP archive read back field by field, the
// paragraphs of the main document, and texts XML cannot hold, which must
// still give a document that parses.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>

#include "qarn_core/export/docx.hpp"
#include "temp_dir.hpp"

namespace qarn_core::export_::export_docx_test {
namespace {

std::uint32_t read_le(std::string_view bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + std::size_t(i)]);
  return value;
}

struct ZipEntry {
  std::string name;
  std::string content;
};

// Reads the archive the way an unzipping program does: from the end record
// through the central directory to each local header, checking that the two
// headers agree and that every CRC matches its content.
std::vector<ZipEntry> read_archive(std::string_view zip) {
  std::vector<ZipEntry> entries;
  const std::size_t end = zip.size() - 22;
  EXPECT_EQ(read_le(zip, end, 4), 0x06054b50u);
  const std::uint32_t count = read_le(zip, end + 10, 2);
  const std::uint32_t central_size = read_le(zip, end + 12, 4);
  std::size_t at = read_le(zip, end + 16, 4);
  EXPECT_EQ(at + central_size, end);
  for (std::uint32_t i = 0; i < count; ++i) {
    EXPECT_EQ(read_le(zip, at, 4), 0x02014b50u);
    const std::uint32_t name_length = read_le(zip, at + 28, 2);
    const std::size_t local = read_le(zip, at + 42, 4);
    EXPECT_EQ(zip.substr(at + 4, 2), std::string_view("\x14\x00", 2));         // made by 2.0
    EXPECT_EQ(zip.substr(at + 6, 24), zip.substr(local + 4, 24));              // same fields as the local header
    EXPECT_EQ(zip.substr(at + 30, 12), std::string_view(std::string(12, '\0')));  // no extras, comment, attributes
    EXPECT_EQ(read_le(zip, local, 4), 0x04034b50u);
    EXPECT_EQ(read_le(zip, local + 6, 2), 0x0800u);  // UTF-8 names
    EXPECT_EQ(read_le(zip, local + 8, 2), 0u);       // stored
    EXPECT_EQ(read_le(zip, local + 10, 2), 0u);      // 00:00:00
    EXPECT_EQ(read_le(zip, local + 12, 2), 33u);     // 1980-01-01
    EXPECT_EQ(read_le(zip, local + 28, 2), 0u);
    const std::uint32_t size = read_le(zip, local + 18, 4);
    EXPECT_EQ(read_le(zip, local + 22, 4), size);
    ZipEntry entry{std::string(zip.substr(local + 30, name_length)),
                   std::string(zip.substr(local + 30 + name_length, size))};
    const auto crc = ::crc32(0L, reinterpret_cast<const Bytef*>(entry.content.data()), uInt(entry.content.size()));
    EXPECT_EQ(read_le(zip, local + 14, 4), crc) << entry.name;
    entries.push_back(std::move(entry));
    at += 46 + name_length;
  }
  return entries;
}

std::string document_of(const ExportMeeting& meeting) {
  auto entries = read_archive(to_docx(meeting));
  return entries.size() == 3 ? entries[2].content : std::string();
}

// The paragraphs between "<w:body>" and "<w:sectPr/>".
std::string body_of(const std::string& document) {
  const auto from = document.find("<w:body>") + 8;
  return document.substr(from, document.find("<w:sectPr/>") - from);
}

TEST(ExportDocx, TheArchiveHoldsTheThreePartsInOrder) {
  ExportMeeting m;
  m.title = "T";
  m.when = "2025-03-14 09:05";
  const std::string zip = to_docx(m);
  auto entries = read_archive(zip);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "[Content_Types].xml");
  EXPECT_EQ(entries[0].content.size(), 429u);
  EXPECT_EQ(entries[1].name, "_rels/.rels");
  EXPECT_EQ(entries[1].content.size(), 297u);
  EXPECT_EQ(entries[2].name, "word/document.xml");
  // The central directory starts right after the three entries and is 185
  // bytes long.
  std::size_t entry_bytes = 0;
  for (const auto& e : entries) entry_bytes += 30 + e.name.size() + e.content.size();
  EXPECT_EQ(read_le(zip, zip.size() - 6, 4), entry_bytes);
  EXPECT_EQ(read_le(zip, zip.size() - 10, 4), 185u);
  EXPECT_EQ(zip.size(), entry_bytes + 185 + 22);

  EXPECT_EQ(entries[2].content,
            R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
            R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)"
            R"(<w:p><w:r><w:rPr><w:b/><w:sz w:val="36"/></w:rPr><w:t xml:space="preserve">T</w:t></w:r></w:p>)"
            R"(<w:p><w:r><w:t xml:space="preserve">2025-03-14 09:05</w:t></w:r></w:p>)"
            R"(<w:sectPr/></w:body></w:document>)");
  EXPECT_EQ(to_docx(m), zip);
}

TEST(ExportDocx, SectionsHoldOneParagraphPerLineTaskAndTurn) {
  ExportMeeting m;
  m.title = "T";
  m.summary = "# Head\n\n* point\n";
  m.tasks = {{"Send", "Ann", std::nullopt, true}};
  m.turns = {{"Bo", " a\nb ", 61'000, 62'000}};
  auto heading = [](std::string_view text) {
    return "<w:p><w:r><w:rPr><w:b/><w:sz w:val=\"28\"/></w:rPr><w:t xml:space=\"preserve\">" + std::string(text) +
           "</w:t></w:r></w:p>";
  };
  auto plain = [](std::string_view text) {
    return "<w:p><w:r><w:t xml:space=\"preserve\">" + std::string(text) + "</w:t></w:r></w:p>";
  };
  const std::string body = body_of(document_of(m));
  EXPECT_EQ(body.substr(body.find(heading("Summary"))), heading("Summary") + plain("Head") + plain("- point") +
                                                              heading("Tasks") + plain("[x] Send (Ann)") +
                                                              heading("Transcript") + plain("Bo (1:01): a\nb"));
}

TEST(ExportDocx, ParagraphsOfRightToLeftWordsReadRightToLeft) {
  ExportMeeting m;
  m.title = "סקירה";  // Hebrew
  m.turns = {{"Mara Lind", "مرحبا بالجميع.", 1'000, 2'000},
             {"ليلى", "Hello.", 3'000, 4'000},
             {"Bo", "12, 14: שלום", 5'000, 6'000},
             {"Cy", "Shalom means שלום", 7'000, 8'000},
             {"Di", "שלום is hello", 9'000, 10'000}};
  const std::string rtl = "<w:p><w:pPr><w:bidi/></w:pPr><w:r><w:rPr>";
  const std::string body = body_of(document_of(m));
  EXPECT_EQ(body.find("<w:p><w:pPr><w:bidi/></w:pPr><w:r><w:rPr><w:b/><w:sz w:val=\"36\"/><w:rtl/></w:rPr>"), 0u);
  // A turn goes by its words, not by its speaker's name; digits and
  // punctuation before them have no direction.
  EXPECT_NE(body.find(rtl + "<w:rtl/></w:rPr><w:t xml:space=\"preserve\">Mara Lind (0:01): "), std::string::npos);
  EXPECT_NE(body.find("<w:p><w:r><w:t xml:space=\"preserve\">ليلى (0:03): Hello."), std::string::npos);
  EXPECT_NE(body.find(rtl + "<w:rtl/></w:rPr><w:t xml:space=\"preserve\">Bo (0:05): 12, 14: "), std::string::npos);
  // Words of both directions read in the direction of the first.
  EXPECT_NE(body.find("<w:p><w:r><w:t xml:space=\"preserve\">Cy (0:07): Shalom"), std::string::npos);
  EXPECT_NE(body.find(rtl + "<w:rtl/></w:rPr><w:t xml:space=\"preserve\">Di (0:09): "), std::string::npos);
  EXPECT_EQ(para("Plain"), "<w:p><w:r><w:t xml:space=\"preserve\">Plain</w:t></w:r></w:p>");
}

TEST(ExportDocx, TextIsEscapedAndCleanedOfWhatXmlCannotHold) {
  EXPECT_EQ(para("a&b<c>\"d'"),
            R"(<w:p><w:r><w:t xml:space="preserve">a&amp;b&lt;c&gt;&quot;d'</w:t></w:r></w:p>)");
  EXPECT_EQ(para("x\x01y\x1Bz\t\n\r\x7F\u009b1m\u0085", {.bold = true}),
            "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">xyz\t\n\r1m</w:t></w:r></w:p>");
  // U+FFFE and U+FFFF go; bytes that are not UTF-8 show as U+FFFD.
  EXPECT_EQ(para("a\uFFFEb\uFFFFc\xFF\xC3", {.size = 20}),
            "<w:p><w:r><w:rPr><w:sz w:val=\"20\"/></w:rPr><w:t xml:space=\"preserve\">abc\uFFFD\uFFFD</w:t></w:r></w:p>");
}

TEST(ExportDocx, ADocumentOfAwkwardTextsParsesAsXml) {
  ExportMeeting m;
  m.title = "Q&A <draft> \"v2\" \x01\uFFFF\xFE";
  m.when = "w";
  m.tags = {"t\x02"};
  m.summary = "* \xED\xA0\x80 surrogate bytes";
  m.tasks = {{"\uFFFE", "\x1F", "d", false}};
  m.turns = {{"S\x0B", "\x80\x80 tail", 0, 1}};
  qarn_test::TempDir dir("export-docx");
  const auto path = dir / "document.xml";
  std::ofstream(path, std::ios::binary) << document_of(m);
  const std::string command = "xmllint --noout '" + path.string() + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace
}  // namespace qarn_core::export_::export_docx_test
