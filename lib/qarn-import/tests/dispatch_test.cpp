#include <gtest/gtest.h>

#include <string>

#include "qarn_import/dispatch.hpp"

namespace qarn_import::dispatch {
namespace {

const Transcript& transcript_of(const ParseResult& r) {
  static const Transcript none;
  EXPECT_TRUE(r.has_value()) << r.error().text();
  const auto* t = r ? std::get_if<Transcript>(&*r) : nullptr;
  EXPECT_NE(t, nullptr);
  return t ? *t : none;
}

std::string utf16(std::u16string_view text, bool little_endian) {
  std::string out = little_endian ? "\xFF\xFE" : "\xFE\xFF";
  for (char16_t u : text) {
    char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += little_endian ? std::string{lo, hi} : std::string{hi, lo};
  }
  return out;
}

TEST(FileDispatch, ChoosesByExtension) {
  struct Case {
    const char* name;
    ParseError error;
  };
  const Case refused[] = {
      {"README", ParseError::unsupported("")},         {".md", ParseError::unsupported("")},
      {"notes.", ParseError::unsupported("")},         {"deck.PDF", ParseError::unsupported("pdf")},
      {"dir.md/notes", ParseError::unsupported("")},   {"c:\\x.md\\slides.key", ParseError::unsupported("key")},
  };
  for (const auto& c : refused) {
    auto r = parse_file(c.name, "Ann: hi");
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
  EXPECT_EQ(parse_file("deck.pdf", "").error().text(), "this kind of file can't be imported (pdf)");

  // Audio is never read, whatever it holds and however large it is.
  std::string big(kMaxTextBytes + 1, '\0');
  for (const char* name : {"talk.M4A", "/a/b\\c/talk.m4a"}) EXPECT_EQ(parse_file(name, big), ParseResult(Audio{"m4a"}));
  EXPECT_EQ(parse_file("x.webm", ""), ParseResult(Audio{"webm"}));

  EXPECT_EQ(transcript_of(parse_file("a.b.txt", "Ann: hello\nBo: hi")).format, Format::Text);
  EXPECT_EQ(transcript_of(parse_file("talk.SRT", "1\n00:00:01,000 --> 00:00:02,000\nHello\n")).format, Format::Srt);
  EXPECT_EQ(transcript_of(parse_file("talk.vtt", "WEBVTT\n\n00:01.000 --> 00:02.000\nHello\n")).format, Format::Vtt);
  EXPECT_EQ(parse_file("x.docx", "not a zip").error(), ParseError::docx("it is not a valid .docx file"));
}

TEST(FileDispatch, ReadsTextUpToTheSizeLimit) {
  std::string text = "Ann: hello there\nBo: hi\n";
  text.resize(kMaxTextBytes, ' ');
  EXPECT_EQ(transcript_of(parse_file("big.txt", text)).turns.at(0).text, "hello there");
  text.push_back(' ');
  EXPECT_EQ(parse_file("big.txt", text).error(), ParseError::too_large());
}

TEST(FileDispatch, DecodesTextOfEveryCommonEncoding) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {utf16(u"Ann: caf\u00e9 \U0001F600", true), "Ann: café 😀"},
      {utf16(u"Ann: caf\u00e9 \U0001F600", false), "Ann: café 😀"},
      {utf16(u"a\xD800" u"b", true) + "\x01", "a\xEF\xBF\xBD" "b"},  // lone surrogate, odd last byte
      {utf16(u"\xDC00", false), "\xEF\xBF\xBD"},
      {"\xEF\xBB\xBF" "caf\xC3\xA9", "café"},
      {"caf\xE9", "café"},
      {"\x80\x81\x9F\xA0\xFF", "€\xC2\x81Ÿ\xC2\xA0ÿ"},
      {"\xED\xA0\x80", "í\xC2\xA0€"},  // an encoded surrogate is not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(decode_text(c.bytes), c.text) << c.bytes;

  EXPECT_EQ(decode_text(std::string("Ann: a\0b", 8)).error(), ParseError::not_text());
  // UTF-32, whose little-endian mark begins like UTF-16's, is not read.
  auto utf32 = [](std::string_view ascii, bool little_endian) {
    std::string out = little_endian ? std::string("\xFF\xFE\0\0", 4) : std::string("\0\0\xFE\xFF", 4);
    for (char c : ascii) out += little_endian ? std::string{c, '\0', '\0', '\0'} : std::string{'\0', '\0', '\0', c};
    return out;
  };
  for (bool little_endian : {true, false})
    EXPECT_EQ(parse_file("u32.txt", utf32("Ann: hello\nBo: hi", little_endian)).error(), ParseError::not_text());
  EXPECT_EQ(decode_text(utf16(std::u16string_view(u"a\0b", 3), true)).error(), ParseError::not_text());
  EXPECT_EQ(transcript_of(parse_file("u16.txt", utf16(u"Ann: hello\nBo: hi", true))).turns.size(), 2u);
  EXPECT_EQ(parse_file("nul.txt", std::string("Ann: a\0b", 8)).error(), ParseError::not_text());
  EXPECT_EQ(transcript_of(parse_file("latin.txt", "Ann: caf\xE9\nBo: ok")).turns.at(0).text, "café");
  for (const char* blank : {"", " \n\n \t", "\xEF\xBB\xBF", "\xEF\xBB\xBF\xC2\xA0"})
    EXPECT_EQ(parse_file("blank.md", blank).error(), ParseError::empty()) << blank;
}

// Old Mac files end their lines with a carriage return alone; Windows
// files with both; some tools double the carriage return.
TEST(FileDispatch, EveryLineEndingReadsAlike) {
  struct File {
    const char* name;
    const char* lf;
    std::size_t turns_or_items;  // what shows the lines were told apart
  };
  const File files[] = {
      {"call.txt", "Meeting: Budget\nAnn: we should ship\nBo: not yet\nAnn: Monday then\nBo: fine\n", 4},
      {"call.md",
       "---\ntitle: Budget\ndate: 2024-03-05\n---\n# Budget\n\n"
       "## Action items\n- [ ] Ann Lee: ship it\n- [x] Bo Berg: test\n",
       2},
      {"call.srt", "1\n00:00:01,000 --> 00:00:02,000\nHello\n\n2\n00:00:03,000 --> 00:00:04,000\nBye\n", 2},
      {"call.vtt", "WEBVTT\n\n00:01.000 --> 00:02.000\n \nHello\n\n00:03.000 --> 00:04.000\nBye\n", 2},
  };
  for (const auto& f : files) {
    auto want = parse_file(f.name, f.lf);
    ASSERT_TRUE(want.has_value()) << f.name << ": " << want.error().text();
    const auto* t = std::get_if<Transcript>(&*want);
    const auto* n = std::get_if<Note>(&*want);
    EXPECT_EQ(t ? t->turns.size() : n ? n->action_items.size() : 0, f.turns_or_items) << f.name;
    for (std::string_view ending : {"\r\n", "\r", "\r\r\n"}) {
      std::string text;
      for (char c : std::string_view(f.lf)) c == '\n' ? text.append(ending) : text.append(1, c);
      EXPECT_EQ(parse_file(f.name, text), want) << f.name << " with " << ending.size() << "-byte line endings";
    }
  }
}

constexpr std::string_view kTurns =
    "Ann: we should ship on Friday\nBo: the tests are not green yet\nAnn: then we ship on Monday\n"
    "Bo: agreed, Monday it is\n";

TEST(FileDispatch, RoutesMarkdownByTypeAndHeadings) {
  auto is_transcript = [](const ParseResult& r) { return r && std::holds_alternative<Transcript>(*r); };
  struct Case {
    std::string text;
    bool transcript;
  };
  const Case cases[] = {
      {"---\ntype: Transcription\n---\n" + std::string(kTurns), true},
      {"---\ntype: meeting_transcript\n---\n" + std::string(kTurns), true},
      {"---\ntype: Meeting Transcript\n---\n" + std::string(kTurns), false},
      {std::string(kTurns), true},
      {"## Transcript\n" + std::string(kTurns), true},
      {"## Speaker 1\n" + std::string(kTurns), true},
      {"## Summary\nShip it.\n\n## Transcript\n" + std::string(kTurns), false},
      {"# Summary\n#######  Deep\n## Transcripts\n" + std::string(kTurns), true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_transcript(parse_file("call.md", c.text)), c.transcript) << c.text;
  EXPECT_EQ(transcript_of(parse_file("call.Markdown", std::string(kTurns))).format, Format::Markdown);
  EXPECT_EQ(parse_file("empty.md", "---\ntype: transcript\n---\n# Only a title\n").error(), ParseError::empty());

  EXPECT_EQ(parse_file("ideas.md", "# Ideas\nBuy a kettle.\n"), ParseResult(NotAMeeting{"no meeting cue"}));
  auto with_section = parse_file("2024-03-05 call.md", "## Summary\nShip it.\n\n## Transcript\n" + std::string(kTurns));
  ASSERT_TRUE(with_section.has_value()) << with_section.error().text();
  const auto* note = std::get_if<Note>(&*with_section);
  ASSERT_NE(note, nullptr);
  ASSERT_TRUE(note->transcript.has_value());
  EXPECT_EQ(note->transcript->turns.size(), 4u);
  // A "type" skips the meeting-cue test.
  auto typed = parse_file("ideas.md", "---\ntype: meeting\n---\n# Ideas\nBuy a kettle.\n");
  ASSERT_TRUE(typed.has_value());
  EXPECT_TRUE(std::holds_alternative<Note>(*typed));
}

TEST(FileDispatch, RoutesJsonByItsKeys) {
  struct Case {
    const char* json;
    ParseResult result;
  };
  const Case refused[] = {
      {R"({"meeting_name":"Sync","duration_seconds":60})",
       std::unexpected(ParseError::recording_folder(std::string(kMeetilyMetadata)))},
      {R"({"meeting_name":"Sync","audio_file":"a.wav","segments":null})",
       std::unexpected(ParseError::recording_folder(std::string(kMeetilyMetadata)))},
      {R"({"meeting_speakers":[]})", std::unexpected(ParseError::recording_folder(std::string(kMeetilyDiarization)))},
      {R"({"diarized_segments":{},"segments":[{"text":"x"}]})",
       std::unexpected(ParseError::recording_folder(std::string(kMeetilyDiarization)))},
      {R"({"segments":[]} x)", std::unexpected(ParseError::json("line 1, column 17"))},
      {R"({"segments":[{"stop":1,"text":" "}]})", std::unexpected(ParseError::empty())},
      {R"({"segments":[]})", std::unexpected(ParseError::empty())},
  };
  for (const auto& c : refused) EXPECT_EQ(parse_file("x.json", c.json), c.result) << c.json;

  struct Routed {
    const char* json;
    Format format;
  };
  const Routed routed[] = {
      {R"({"meeting_name":null,"audio_file":"a.wav","segments":[{"start":1,"stop":2,"text":"hi"}]})", Format::Vibe},
      {R"({"meeting_name":"Sync","audio_file":"a.wav","segments":[{"start":1,"stop":2,"text":"hi"}]})", Format::Vibe},
      {R"({"meeting_name":"Sync","audio_file":"a.wav","segments":[{"start":1,"end":2,"text":"hi"}]})", Format::Json},
      {R"({"meeting_speakers":null,"segments":[{"text":"a"},{"stop":null,"text":"hi"}],"results":[{"text":"r"}]})",
       Format::Vibe},
      {R"({"segments":[{"start":1,"text":"hi"}],"segments":[{"stop":1,"text":"hi"}]})", Format::Json},
      {R"([{"stop":1,"text":"hi"}])", Format::Json},
      {"\xEF\xBB\xBF {\"segments\":[{\"start\":0,\"end\":1,\"text\":\"hi\"}]}", Format::Json},
  };
  for (const auto& c : routed) {
    auto r = parse_file("x.json", c.json);
    ASSERT_TRUE(r.has_value()) << c.json << " → " << r.error().text();
    EXPECT_EQ(transcript_of(r).format, c.format) << c.json;
  }
}

}  // namespace
}  // namespace qarn_import::dispatch
