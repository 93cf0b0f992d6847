// Word documents from archives built here byte by byte, so that each fault
// of the container can be placed exactly.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "import_test_support.hpp"
#include "qarn_import/docx.hpp"
#include "zip_fixture.hpp"

namespace qarn_import::docx {
namespace {

using namespace zip_fixture;

constexpr std::size_t kMaxDocument = 20'971'520;

std::string document(std::string_view body) {
  return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)" +
         std::string(body) + "</w:body></w:document>";
}

std::string para(std::string_view text, std::string_view style = "") {
  std::string props = style.empty() ? "" : R"(<w:pPr><w:pStyle w:val=")" + std::string(style) + R"("/></w:pPr>)";
  return "<w:p>" + props + "<w:r><w:t>" + std::string(text) + "</w:t></w:r></w:p>";
}

std::string docx_of(std::string_view body) { return zip({deflated("word/document.xml", document(body))}).bytes; }

std::string text_of(std::string_view body) {
  auto text = docx_text(docx_of(body));
  EXPECT_TRUE(text.has_value()) << (text ? "" : text.error().text());
  return text.value_or("");
}

TEST(WordDocument, RefusesArchivesItCannotRead) {
  const std::string doc = document(para("Hello"));
  Zip zip64 = zip({deflated("word/document.xml", doc)});
  patch32(zip64.bytes, zip64.end + 8, 0xFFFFFFFF);  // entry counts of FFFF
  Zip far_local = zip({deflated("word/document.xml", doc)});
  patch32(far_local.bytes, far_local.central + 42, 0xFFFFFFFF);
  Zip moved_dir = zip({deflated("word/document.xml", doc)});
  patch32(moved_dir.bytes, moved_dir.end + 16, static_cast<std::uint32_t>(moved_dir.bytes.size()));
  Zip cut_file = zip({deflated("word/document.xml", doc)});
  Entry encrypted = deflated("word/document.xml", doc);
  encrypted.flags = 1;
  Entry method12 = stored("word/document.xml", doc);
  method12.method = 12;
  Entry cut = deflated("word/document.xml", doc);
  cut.data.resize(cut.data.size() / 2);
  Entry stated_too_large = deflated("word/document.xml", doc);
  stated_too_large.size = kMaxDocument + 1;
  // A small entry that inflates past the cap while its header understates it.
  Entry bomb = deflated("word/document.xml", document("<w:p><w:r><w:t>" + std::string(kMaxDocument, 'a')));
  bomb.size = 100;

  struct Case {
    const char* what;
    std::string bytes;
    ParseError error;
  };
  const Case cases[] = {
      {"21 bytes", std::string(21, 'P'), damaged("it is not a valid .docx file")},
      {"plain text", "Ann: hello\nBo: hi there, this is not a zip archive\n", damaged("it is not a valid .docx file")},
      {"zip64", zip64.bytes, damaged("it uses ZIP64, which is not supported")},
      {"zip64 offset", far_local.bytes, damaged("it uses ZIP64, which is not supported")},
      {"directory past the end", moved_dir.bytes, damaged("the file is cut short or damaged")},
      {"images only", zip({stored("word/media/image1.png", "png")}).bytes, damaged("it has no document text in it")},
      {"name case", zip({stored("word/Document.xml", doc)}).bytes, damaged("it has no document text in it")},
      {"encrypted", zip({encrypted}).bytes, damaged("it is password protected")},
      {"method 12", zip({method12}).bytes, damaged("it uses a compression method that is not supported")},
      {"cut deflate", zip({cut}).bytes, damaged("the file is cut short or damaged")},
      {"cut file", cut_file.bytes.substr(0, 10) + cut_file.bytes.substr(cut_file.central), damaged("the file is cut short or damaged")},
      {"stated too large", zip({stated_too_large}).bytes, ParseError::too_large()},
      {"inflates too large", zip({bomb}).bytes, ParseError::too_large()},
      {"file too large", std::string(52'428'801, '\0'), ParseError::too_large()},
  };
  for (const auto& c : cases) {
    auto parsed = parse_docx("notes.docx", c.bytes);
    ASSERT_FALSE(parsed.has_value()) << c.what;
    EXPECT_EQ(parsed.error(), c.error) << c.what << ": " << parsed.error().text();
  }
}

TEST(WordDocument, FindsTheDocumentPastALongCommentAndOtherEntries) {
  std::string doc = document(para("Hello"));
  std::string comment(65'535, 'c');
  auto found = docx_text(zip({stored("[Content_Types].xml", "<Types/>"), stored("word/document.xml", doc)}, comment).bytes);
  ASSERT_TRUE(found.has_value()) << found.error().text();
  EXPECT_EQ(*found, "Hello");
  EXPECT_EQ(docx_text(zip({deflated("word/document.xml", doc)}).bytes), "Hello");
}

TEST(WordDocument, RendersHeadingsAndLists) {
  struct Case {
    Para para;
    std::optional<Rendered> rendered;
  };
  const Case cases[] = {
      {{"  Plan  ", "Title", false}, Rendered{false, "# Plan"}},
      {{"Plan", "Heading1", false}, Rendered{false, "## Plan"}},
      {{"Plan", "heading 0", false}, Rendered{false, "## Plan"}},
      {{"Plan", "Heading2", false}, Rendered{false, "### Plan"}},
      {{"Plan", "Heading+4", false}, Rendered{false, "##### Plan"}},
      {{"Plan", "Heading9", false}, Rendered{false, "###### Plan"}},
      {{"Plan", "Heading99999999999", false}, Rendered{false, "###### Plan"}},
      {{"Plan", "HeadingX", false}, Rendered{false, "Plan"}},
      {{"Plan", "Heading", false}, Rendered{false, "Plan"}},
      {{"a \t b\nc", "Heading1", false}, Rendered{false, "## a b c"}},
      {{" item ", std::nullopt, true}, Rendered{true, "- item"}},
      {{"item", "ListParagraph", false}, Rendered{true, "- item"}},
      {{"item", "List Bullet", false}, Rendered{true, "- item"}},
      {{"a\tb\nc", std::nullopt, false}, Rendered{false, "a\tb\nc"}},
      {{" \t\n", "Title", false}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(render(c.para), c.rendered) << c.para.text << " " << c.para.style.value_or("");
}

TEST(WordDocument, WalksTheXmlOnce) {
  const std::string numbered = R"(<w:p><w:pPr><w:numPr><w:ilvl w:val="0"/></w:numPr></w:pPr><w:r><w:t>)";
  struct Case {
    std::string body;
    const char* text;
  };
  const Case cases[] = {
      {numbered + "one</w:t></w:r></w:p>" + numbered + "two</w:t></w:r></w:p>" + para("after"), "- one\n- two\n\nafter"},
      // A Heading 1 opening a document without a Title paragraph is its title.
      {para("Plan", "Heading1") + para("body") + para("Next", "Heading1"), "# Plan\n\nbody\n\n## Next"},
      {para("Plan", "Title") + para("Part", "Heading1"), "# Plan\n\n## Part"},
      {para("intro") + para("Part", "Heading1"), "intro\n\n## Part"},
      {para("Part", "Heading1") + para("Plan", "Title"), "## Part\n\n# Plan"},
      {R"(<w:p><w:r><w:t>outer </w:t></w:r><w:r><w:pict><w:p><w:r><w:t>inside</w:t></w:r></w:p></w:pict></w:r><w:r><w:t>end</w:t></w:r></w:p>)",
       "inside\n\nouter end"},
      {R"(<w:p><mc:AlternateContent><mc:Choice><w:r><w:t>once</w:t></w:r></mc:Choice><mc:Fallback><w:r><w:t>twice</w:t></w:r><w:p><w:r><w:t>hidden</w:t></w:r></w:p></mc:Fallback></mc:AlternateContent></w:p>)",
       "once"},
      {R"(<w:p><w:pPr><w:tabs><w:tab w:val="left" w:pos="720"/></w:tabs></w:pPr><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t><w:noBreakHyphen/><w:t>d</w:t></w:r></w:p>)",
       "a\tb\nc-d"},
      {R"(<w:p><w:r><w:t xml:space="preserve">Q&amp;A &lt;b&gt; </w:t><w:t><![CDATA[x &amp; <y>]]></w:t></w:r></w:p>)",
       "Q&A <b> x &amp; <y>"},
      {R"(<w:p><!-- <w:t>gone</w:t> --><w:r><w:t>kept</w:t></w:r></w:p>)", "kept"},
      {R"(<w:p><w:r><w:t>cut short)", "cut short"},
      {R"(<w:p><w:r><w:t>ok</w:t></w:r></w:p><w:p><w:r><w:t>a<b)", "ok\n\na"},
      {"<w:t>no paragraph</w:t>" + para("\xFF bad byte"), "\xEF\xBF\xBD bad byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(c.body), c.text) << c.body;
}

TEST(WordDocument, ReadsStyleAttributes) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"(w:pStyle w:val="Heading1"/)", "Heading1"},
      {"w:pStyle  w:val = 'Title' /", "Title"},
      {R"(w:pStyle xw:val="no" w:val="yes")", "yes"},
      {R"(w:val="start")", std::nullopt},
      {R"(w:pStyle w:val Heading1)", std::nullopt},
      {R"(w:pStyle w:val="open)", std::nullopt},
      {R"(w:pStyle w:val=bare)", std::nullopt},
      {R"(w:pStyle w:val="a&amp;b")", "a&amp;b"},
  };
  for (const auto& [tag, value] : cases) EXPECT_EQ(attr(tag), value) << tag;
}

TEST(WordDocument, TranscriptsTakeTheFirstHeaderLineAsTitle) {
  auto turns = para("Ann: we should raise prices") + para("Bo: not this quarter") +
               para("Ann: next quarter then") + para("Bo: agreed");
  auto parsed = parse_docx("export.docx", docx_of(para("2024-03-05 Pricing review", "Title") + turns));
  ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
  const auto* t = std::get_if<Transcript>(&*parsed);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->format, Format::Docx);
  EXPECT_EQ(t->title, std::optional<std::string>("Pricing review"));
  ASSERT_EQ(t->turns.size(), 4u);
  EXPECT_EQ(t->turns[0].speaker, std::optional<std::string>("Ann"));

  auto generic = parse_docx("x.docx", docx_of(para("Recording 3") + turns));
  ASSERT_TRUE(generic.has_value());
  EXPECT_EQ(std::get<Transcript>(*generic).title, std::nullopt);

  // Prose goes to the note reader, meeting cue or not.
  auto prose = parse_docx("ideas.docx", docx_of(para("Ideas", "Title") + para("Buy a kettle.")));
  ASSERT_TRUE(prose.has_value()) << prose.error().text();
  ASSERT_TRUE(std::holds_alternative<Note>(*prose));
  EXPECT_EQ(std::get<Note>(*prose).title, std::optional<std::string>("Ideas"));

  auto blank = parse_docx("x.docx", docx_of(para("   ")));
  ASSERT_FALSE(blank.has_value());
  EXPECT_EQ(blank.error(), ParseError::empty());
}

// The document.xml pandoc writes for a Markdown note: «# Weekly sync», a
// date line, «## Action items» and a «- [ ]» / «- [x]» task list, whose
// boxes become ☐ and ☒ in runs of their own.
TEST(WordDocument, ReadsANoteConvertedFromMarkdown) {
  auto heading = [](std::string_view style, std::string_view text) {
    return R"(<w:p><w:pPr><w:pStyle w:val=")" + std::string(style) +
           R"(" /></w:pPr><w:bookmarkStart w:id="20" w:name="x" /><w:r><w:t xml:space="preserve">)" +
           std::string(text) + R"(</w:t></w:r><w:bookmarkEnd w:id="20" /></w:p>)";
  };
  auto run = [](std::string_view text) {
    return R"(<w:r><w:t xml:space="preserve">)" + std::string(text) + "</w:t></w:r>";
  };
  auto task = [&](std::string_view box, std::string_view text) {
    return R"(<w:p><w:pPr><w:pStyle w:val="Compact" /><w:numPr><w:ilvl w:val="0" /><w:numId w:val="1001" />)"
           R"(</w:numPr></w:pPr>)" +
           run(box) + run(" ") + run(text) + "</w:p>";
  };
  const std::string body = heading("Heading1", "Weekly sync") + para("Date: 2024-03-05 10:00", "FirstParagraph") +
                           heading("Heading2", "Action items") + task("\u2610", "Mara Lind: send the deck") +
                           task("\u2612", "Jonas Berg: book the room");
  auto parsed = parse_docx("weekly.docx", docx_of(body));
  ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
  const auto* note = std::get_if<Note>(&*parsed);
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->title, std::optional<std::string>("Weekly sync"));
  EXPECT_EQ(note->when, std::optional<When>(qarn_import::testing::local(2024, 3, 5, 10, 0)));
  EXPECT_EQ(note->action_items,
            (std::vector<ActionItem>{{"send the deck", Named{"Mara Lind"}, false},
                                     {"book the room", Named{"Jonas Berg"}, true}}));
}

}  // namespace
}  // namespace qarn_import::docx
