#include "qarn_import/dispatch.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "qarn_import/docx.hpp"
#include "qarn_import/frontmatter.hpp"
#include "qarn_import/json.hpp"
#include "qarn_import/json_reader.hpp"
#include "qarn_import/note.hpp"
#include "qarn_import/own_export.hpp"
#include "qarn_import/subtitle.hpp"
#include "qarn_import/text.hpp"
#include "qarn_import/unicode.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_import::dispatch {
namespace {

constexpr std::string_view kAudioExtensions[] = {"wav", "mp3", "m4a", "ogg", "mp4", "aac", "flac", "opus", "webm"};
constexpr std::string_view kTextExtensions[] = {"md", "markdown", "txt", "srt", "vtt", "json"};
constexpr std::string_view kTranscriptTypes[] = {"transcript", "transcripts", "transcription", "meeting-transcript",
                                                 "meeting_transcript"};

template <std::size_t N>
bool among(const std::string_view (&list)[N], std::string_view value) {
  return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

std::string_view file_name(std::string_view name) {
  auto slash = name.find_last_of("/\\");
  return slash == name.npos ? name : name.substr(slash + 1);
}

// WHATWG's Windows-1252: 0x80 to 0x9F through the table (the five unused
// bytes map to the C1 controls of the same value), every other byte to the
// code point of the same value.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::string from_windows_1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (char b : bytes) {
    auto byte = static_cast<unsigned char>(b);
    char32_t cp = byte >= 0x80 && byte <= 0x9F ? kWindows1252High[byte - 0x80] : byte;
    uni::append(out, cp);
  }
  return out;
}

std::string from_utf16(std::string_view bytes, bool little_endian) {
  std::string out;
  out.reserve(bytes.size());
  auto unit = [&](std::size_t i) -> char32_t {
    auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return little_endian ? (b << 8 | a) : (a << 8 | b);
  };
  const std::size_t n = bytes.size() / 2 * 2;  // an odd last byte is dropped
  for (std::size_t i = 0; i < n; i += 2) {
    char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 2 < n) {
      char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        uni::append(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    uni::append(out, u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
  }
  return out;
}

ParseResult transcript(Transcript t) {
  if (t.turns.empty()) return std::unexpected(ParseError::empty());
  return t;
}

// A Markdown file without a "type" must show a meeting cue, so that a folder
// of personal notes does not turn into a list of meetings.
ParseResult note(std::string_view name, std::string_view text, bool cue_test) {
  if (cue_test && !note::has_meeting_cue(name, text)) return NotAMeeting{std::string(kNoMeetingCue)};
  return std::visit([](auto&& v) -> ParseResult { return std::move(v); }, note::parse_note(name, text));
}

// Whether the body has a transcript heading beside other headings: a note
// with a transcript section rather than a transcript.
bool note_with_transcript_section(std::string_view body) {
  bool transcript_heading = false, other_heading = false;
  uni::LineWalker lines(body);
  while (auto next = lines.next()) {
    std::string_view line = uni::trim(*next);
    std::size_t hashes = std::min(line.find_first_not_of('#'), line.size());
    if (hashes < 2 || hashes > 6 || hashes >= line.size() || line[hashes] != ' ') continue;
    if (uni::lower(uni::trim(line.substr(hashes))).starts_with("transcript")) {
      transcript_heading = true;
    } else {
      other_heading = true;
    }
  }
  return transcript_heading && other_heading;
}

struct MarkdownKind {
  bool typed = false;  // the front matter gives a "type"
  bool transcript = false;
};

// Decided apart from reading, so that the copy of the body the split makes
// is gone before the reader makes its own.
MarkdownKind markdown_kind(std::string_view text) {
  auto [front_matter, body] = frontmatter::split(text);
  if (auto type = front_matter.get("type")) return {true, among(kTranscriptTypes, uni::lower(uni::trim(*type)))};
  return {false, text::looks_like_transcript(body) && !note_with_transcript_section(body)};
}

ParseResult markdown(std::string_view name, std::string_view text) {
  const MarkdownKind kind = markdown_kind(text);
  if (kind.transcript) return transcript(text::parse_markdown_transcript(name, text));
  return note(name, text, !kind.typed);
}

// What a JSON object's top-level keys say about the file: six keys are
// looked at, every other one skipped.
struct Probe {
  enum class Segments { Absent, HasStop, Other };
  bool meeting_name = false, duration_seconds = false, audio_file = false;
  bool diarized_segments = false, meeting_speakers = false;
  Segments segments = Segments::Absent;
};

// Whether a list holds an object with the key "stop" (whatever its value).
bool has_stop_element(json::Reader& r) {
  bool found = false;
  json::read_list(r, [&] {
    if (r.peek() != json::Reader::Kind::Object) return r.skip();
    r.begin_object();
    while (auto key = r.next_key()) {
      found = found || *key == "stop";
      r.skip();
    }
  });
  return found;
}

std::optional<Probe> probe(std::string_view text) {
  json::Reader r(text);
  Probe p;
  json::read_record(
      r, {"meeting_name", "duration_seconds", "audio_file", "diarized_segments", "meeting_speakers", "segments"},
      [&](std::size_t i) {
        const bool present = r.peek() != json::Reader::Kind::Null;
        if (i == 5) {
          if (!present) {
            r.skip();
          } else if (r.peek() == json::Reader::Kind::Array) {
            p.segments = has_stop_element(r) ? Probe::Segments::HasStop : Probe::Segments::Other;
          } else {
            r.skip();
            p.segments = Probe::Segments::Other;
          }
          return;
        }
        r.skip();
        bool* marks[] = {&p.meeting_name, &p.duration_seconds, &p.audio_file, &p.diarized_segments,
                         &p.meeting_speakers};
        *marks[i] = present;
      });
  r.finish();
  if (!r.ok()) return std::nullopt;
  return p;
}

ParseResult generic_json(std::string_view text) {
  auto t = json::parse_json_transcript(text);
  if (!t) return std::unexpected(t.error());
  return std::move(*t);
}

ParseResult vibe(std::string_view text) {
  auto t = json::parse_vibe(text);
  if (!t) return std::unexpected(t.error());
  return transcript(std::move(*t));
}

ParseResult json_file(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  auto first = text.find_first_not_of(" \t\r\n");
  if (first == text.npos || text[first] != '{') return generic_json(text);
  auto p = probe(text);
  if (!p) return generic_json(text);
  if (p->diarized_segments || p->meeting_speakers)
    return std::unexpected(ParseError::recording_folder(std::string(kMeetilyDiarization)));
  if (p->meeting_name && (p->audio_file || p->duration_seconds)) {
    if (p->segments == Probe::Segments::Absent)
      return std::unexpected(ParseError::recording_folder(std::string(kMeetilyMetadata)));
  }
  if (p->segments == Probe::Segments::HasStop) return vibe(text);
  return generic_json(text);
}

}  // namespace

qarn_support::Result<std::string, ParseError> decode_text(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    // A NUL character is no more text in UTF-16 than a NUL byte elsewhere;
    // it also catches UTF-32, whose little-endian mark starts like UTF-16's.
    std::string text = from_utf16(bytes.substr(2), bytes[0] == '\xFF');
    if (text.find('\0') != text.npos) return std::unexpected(ParseError::not_text());
    return text;
  }
  if (bytes.find('\0') != bytes.npos) return std::unexpected(ParseError::not_text());
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (qarn_support::is_valid_utf8(bytes)) return std::string(bytes);
  return from_windows_1252(bytes);
}

std::string extension(std::string_view name) {
  const std::string_view file = file_name(name);
  auto dot = file.rfind('.');
  if (dot == file.npos || dot == 0 || dot + 1 == file.size()) return {};
  return qarn_support::ascii_lower(file.substr(dot + 1));
}

bool is_audio_extension(std::string_view extension) { return among(kAudioExtensions, extension); }
bool is_document_extension(std::string_view extension) {
  return extension == "docx" || among(kTextExtensions, extension);
}

namespace {

// What the program's exports write for a turn no one was named for: read
// back, the turn is again no one's.
constexpr std::string_view kNoOnesLabel = "Unknown speaker";

void unname_no_ones_turns(Transcript& transcript) {
  for (auto& turn : transcript.turns)
    if (turn.speaker && *turn.speaker == kNoOnesLabel) turn.speaker.reset();
}

ParseResult read_file(std::string_view name, std::string_view bytes) {
  const std::string_view file = file_name(name);
  const std::string ext = extension(file);
  if (is_audio_extension(ext)) return Audio{ext};
  if (ext == "docx") return docx::parse_docx(file, bytes);
  if (!among(kTextExtensions, ext)) return std::unexpected(ParseError::unsupported(ext));

  if (bytes.size() > kMaxTextBytes) return std::unexpected(ParseError::too_large());
  auto decoded = decode_text(bytes);
  if (!decoded) return std::unexpected(decoded.error());
  const std::string& text = *decoded;
  if (uni::trim(text).empty()) return std::unexpected(ParseError::empty());

  if (ext == "md" || ext == "markdown") return markdown(file, text);
  if (ext == "txt") {
    // The program's own export of a meeting with a summary or tasks holds
    // more than a transcript can.
    if (auto exported = own_export::parse(text, false)) return std::move(*exported);
    if (auto exported = own_export::parse_transcript(text, false)) return transcript(std::move(*exported));
    return transcript(text::parse_text_transcript(file, text));
  }
  if (ext == "srt") return transcript(subtitle::parse_srt(file, text));
  if (ext == "vtt") return transcript(subtitle::parse_vtt(file, text));
  return json_file(text);
}

}  // namespace

ParseResult parse_file(std::string_view name, std::string_view bytes) {
  ParseResult read = read_file(name, bytes);
  if (!read) return read;
  if (auto* transcript = std::get_if<Transcript>(&*read)) unname_no_ones_turns(*transcript);
  if (auto* note = std::get_if<Note>(&*read); note && note->transcript) unname_no_ones_turns(*note->transcript);
  return read;
}

}  // namespace qarn_import::dispatch
