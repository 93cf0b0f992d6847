// The Word reader. Only the ZIP central directory is read and only the one
// entry that holds the text is copied or inflated, so a document full of
// images costs no more than its text; every size the archive states is
// checked against the file before it is used.
#include "qarn_import/docx.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "inflate.hpp"
#include "qarn_import/labels.hpp"
#include "qarn_import/note.hpp"
#include "qarn_import/own_export.hpp"
#include "qarn_import/subtitle.hpp"
#include "qarn_import/text.hpp"
#include "qarn_import/unicode.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_import::docx {
namespace {

constexpr std::size_t kMaxFile = 52'428'800;
constexpr std::size_t kMaxEntries = 20'000;
constexpr std::size_t kMaxDocument = 20'971'520;
constexpr std::string_view kDocumentName = "word/document.xml";
constexpr std::size_t kEndRecord = 22;
constexpr std::size_t kMaxComment = 65'535;
constexpr std::size_t kCentralHeader = 46;
constexpr std::size_t kLocalHeader = 30;
constexpr std::size_t kMaxTitleChars = 120;

constexpr std::string_view kNotDocx = "it is not a valid .docx file";
constexpr std::string_view kZip64 = "it uses ZIP64, which is not supported";
constexpr std::string_view kCutShort = "the file is cut short or damaged";
constexpr std::string_view kNoDocument = "it has no document text in it";
constexpr std::string_view kPassword = "it is password protected";
constexpr std::string_view kMethod = "it uses a compression method that is not supported";

std::uint32_t u16(std::string_view b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}

std::uint32_t u32(std::string_view b, std::size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }

std::unexpected<ParseError> fail(std::string_view reason) { return std::unexpected(damaged(std::string(reason))); }

// The end-of-central-directory record: the last signature from the end whose
// record and comment fit in the file.
std::optional<std::size_t> end_record(std::string_view b) {
  if (b.size() < kEndRecord) return std::nullopt;
  const std::size_t top = b.size() - kEndRecord;
  const std::size_t lowest = top > kMaxComment ? top - kMaxComment : 0;
  for (std::size_t i = top + 1; i-- > lowest;)
    if (b.compare(i, 4, "PK\x05\x06") == 0 && i + kEndRecord + u16(b, i + 20) <= b.size()) return i;
  return std::nullopt;
}

// The stored bytes of "word/document.xml".
qarn_support::Result<std::string, ParseError> document_entry(std::string_view b) {
  if (b.size() > kMaxFile) return std::unexpected(ParseError::too_large());
  auto eocd = end_record(b);
  if (!eocd) return fail(kNotDocx);
  const std::uint32_t entries = u16(b, *eocd + 10);
  const std::uint64_t dir_size = u32(b, *eocd + 12);
  const std::uint64_t dir_offset = u32(b, *eocd + 16);
  if (entries == 0xFFFF || dir_size == 0xFFFFFFFF || dir_offset == 0xFFFFFFFF) return fail(kZip64);
  if (entries > kMaxEntries) return std::unexpected(ParseError::too_large());
  if (dir_offset + dir_size > b.size()) return fail(kCutShort);

  const std::string_view dir = b.substr(dir_offset, dir_size);
  std::size_t p = 0;
  for (std::uint32_t k = 0; k < entries; ++k) {
    if (dir.size() < kCentralHeader || p > dir.size() - kCentralHeader) return fail(kCutShort);
    const std::size_t name_len = u16(dir, p + 28);
    if (p + kCentralHeader + name_len > dir.size() || dir.compare(p, 4, "PK\x01\x02") != 0) return fail(kCutShort);
    if (dir.substr(p + kCentralHeader, name_len) != kDocumentName) {
      p += kCentralHeader + name_len + u16(dir, p + 30) + u16(dir, p + 32);
      continue;
    }

    const std::uint32_t flags = u16(dir, p + 8);
    const std::uint32_t method = u16(dir, p + 10);
    const std::uint64_t compressed = u32(dir, p + 20);
    const std::uint64_t uncompressed = u32(dir, p + 24);
    const std::uint64_t local = u32(dir, p + 42);
    if (uncompressed > kMaxDocument || (method == 0 && compressed > kMaxDocument))
      return std::unexpected(ParseError::too_large());
    if (flags & 1) return fail(kPassword);
    if (compressed == 0xFFFFFFFF || local == 0xFFFFFFFF) return fail(kZip64);

    if (local + kLocalHeader > b.size() || b.compare(local, 4, "PK\x03\x04") != 0) return fail(kCutShort);
    const std::uint64_t data = local + kLocalHeader + u16(b, local + 26) + u16(b, local + 28);
    if (data + compressed > b.size()) return fail(kCutShort);
    const std::string_view stored = b.substr(data, compressed);

    if (method == 0) return std::string(stored);
    if (method != 8) return fail(kMethod);
    auto inflated = inflate_raw(stored, kMaxDocument);
    if (inflated) return std::move(*inflated);
    if (inflated.error() == InflateFailure::TooLarge) return std::unexpected(ParseError::too_large());
    return fail(kCutShort);
  }
  return fail(kNoDocument);
}

// The heading level of a normalised style id, if it names one.
std::optional<int> heading_level(std::string_view style) {
  if (style == "title") return 1;
  if (!style.starts_with("heading")) return std::nullopt;
  std::string_view digits = style.substr(7);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), uni::is_ascii_digit)) return std::nullopt;
  int n = 0;
  for (char c : digits) n = std::min(n * 10 + (c - '0'), 100);
  return std::min(n <= 1 ? 2 : n + 1, 6);
}

// A paragraph's style id compared without case or spaces ("Heading 1" and
// "heading1" are one style).
std::string style_key(const Para& para) {
  std::string style;
  for (char c : para.style.value_or(""))
    if (c != ' ') style.push_back(qarn_support::ascii_lower(c));
  return style;
}

// The paragraphs of the document's XML, rendered, in document order (a
// paragraph inside another, as in a text box, comes before the enclosing
// one). A single loop with an explicit stack: nesting costs no call depth.
std::vector<Rendered> paragraphs(std::string_view xml) {
  std::vector<Para> open;
  std::vector<Rendered> out;
  int fallback = 0;    // inside mc:Fallback: alternative content read once already
  int properties = 0;  // inside w:pPr: tab stops there are no tabs
  bool in_text = false;
  bool titled = false;             // a Title paragraph names the document
  bool opens_with_heading1 = false;
  auto collecting = [&] { return in_text && fallback == 0 && !open.empty(); };
  auto close = [&] {
    if (auto r = render(open.back())) {
      auto level = heading_level(style_key(open.back()));
      titled = titled || level == 1;
      if (out.empty()) opens_with_heading1 = level == 2;  // Heading 1 renders as "##"
      out.push_back(std::move(*r));
    }
    open.pop_back();
  };
  auto add = [&](std::string_view s) {
    if (!open.empty() && properties == 0) open.back().text.append(s);
  };

  std::size_t i = 0;
  while (i <= xml.size()) {
    const std::size_t lt = xml.find('<', i);
    if (collecting()) open.back().text += subtitle::decode_entities(xml.substr(i, lt == xml.npos ? xml.npos : lt - i));
    if (lt == xml.npos) break;
    if (xml.compare(lt, 4, "<!--") == 0) {
      auto end = xml.find("-->", lt + 4);
      if (end == xml.npos) break;
      i = end + 3;
      continue;
    }
    if (xml.compare(lt, 9, "<![CDATA[") == 0) {
      auto end = xml.find("]]>", lt + 9);
      if (collecting()) open.back().text.append(xml.substr(lt + 9, end == xml.npos ? xml.npos : end - lt - 9));
      if (end == xml.npos) break;
      i = end + 3;
      continue;
    }
    const std::size_t gt = xml.find('>', lt + 1);
    if (gt == xml.npos) break;
    i = gt + 1;
    std::string_view tag = xml.substr(lt + 1, gt - lt - 1);
    const bool end_tag = tag.starts_with('/');
    const bool self_closing = tag.ends_with('/');
    std::string_view name = end_tag ? tag.substr(1) : tag;
    name = name.substr(0, name.find_first_of(" \t\r\n/"));

    if (name == "mc:Fallback") {
      if (end_tag) {
        fallback = std::max(0, fallback - 1);
      } else if (!self_closing) {
        ++fallback;
      }
      continue;
    }
    if (fallback > 0) continue;
    const bool starts = !end_tag;  // a start tag, or a self-closing one
    if (name == "w:p") {
      if (end_tag && !open.empty()) {
        close();
      } else if (!end_tag && !self_closing) {
        open.push_back({});
      }
    } else if (name == "w:t") {
      in_text = !end_tag && !self_closing;
    } else if (name == "w:pPr") {
      if (end_tag) {
        properties = std::max(0, properties - 1);
      } else if (!self_closing) {
        ++properties;
      }
    } else if (name == "w:br" || name == "w:cr") {
      if (starts) add("\n");
    } else if (name == "w:tab") {
      if (starts) add("\t");
    } else if (name == "w:noBreakHyphen") {
      if (starts) add("-");
    } else if (name == "w:numPr") {
      if (!open.empty()) open.back().list = true;
    } else if (name == "w:pStyle") {
      if (auto style = attr(tag); style && !open.empty()) open.back().style = std::move(style);
    }
  }
  while (!open.empty()) close();
  // Without a Title paragraph, a Heading 1 that opens the document is its
  // title: that is how a Markdown "#" title comes out of pandoc, LibreOffice
  // or python-docx, and the note reader finds its title and header by it.
  if (!titled && opens_with_heading1) out.front().text.erase(0, 1);
  return out;
}

std::string join(const std::vector<Rendered>& paras) {
  std::string out;
  for (std::size_t k = 0; k < paras.size(); ++k) {
    if (k > 0) out += paras[k - 1].list_item && paras[k].list_item ? "\n" : "\n\n";
    out += paras[k].text;
  }
  return out;
}

// A transcript's title from the first line before the transcript proper.
std::optional<std::string> header_title(std::string_view document) {
  auto scan = text::scan(document, false);
  if (scan.header_lines.empty()) return std::nullopt;
  std::string_view line = scan.header_lines.front();
  line.remove_prefix(std::min(line.find_first_not_of('#'), line.size()));
  line = uni::trim(labels::strip_leading_date(uni::trim(line)));
  if (line.find(':') != line.npos || uni::char_count(line) > kMaxTitleChars || labels::is_generic_title(line))
    return std::nullopt;
  return std::string(line);
}

}  // namespace

ParseError damaged(std::string reason) { return ParseError::docx(std::move(reason)); }

std::optional<std::string> attr(std::string_view tag) {
  constexpr std::string_view kName = "w:val";
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  for (std::size_t at = tag.find(kName); at != tag.npos; at = tag.find(kName, at + 1)) {
    if (at == 0 || !is_space(tag[at - 1])) continue;
    std::size_t p = at + kName.size();
    while (p < tag.size() && is_space(tag[p])) ++p;
    if (p >= tag.size() || tag[p] != '=') continue;
    ++p;
    while (p < tag.size() && is_space(tag[p])) ++p;
    if (p >= tag.size() || (tag[p] != '"' && tag[p] != '\'')) return std::nullopt;
    auto close = tag.find(tag[p], p + 1);
    if (close == tag.npos) return std::nullopt;
    return std::string(tag.substr(p + 1, close - p - 1));
  }
  return std::nullopt;
}

std::optional<Rendered> render(const Para& para) {
  std::string_view text = uni::trim(para.text);
  if (text.empty()) return std::nullopt;
  const std::string style = style_key(para);
  if (auto level = heading_level(style)) return Rendered{false, std::string(*level, '#') + " " + uni::collapse_ws(text)};
  if (para.list || style.starts_with("list")) return Rendered{true, "- " + std::string(text)};
  return Rendered{false, std::string(text)};
}

qarn_support::Result<std::string, ParseError> docx_text(std::string_view bytes) {
  auto entry = document_entry(bytes);
  if (!entry) return std::unexpected(entry.error());
  return join(paragraphs(qarn_support::lossy_utf8(*entry, qarn_support::Replacement::maximal_subpart)));
}

ParseResult parse_docx(std::string_view name, std::string_view bytes) {
  auto document = docx_text(bytes);
  if (!document) return std::unexpected(document.error());
  if (uni::trim(*document).empty()) return std::unexpected(ParseError::empty());
  if (auto exported = own_export::parse(*document, true)) return std::move(*exported);
  if (auto exported = own_export::parse_transcript(*document, true)) return std::move(*exported);
  if (!text::looks_like_transcript(*document)) {
    // Word notes go to the note reader without a meeting-cue test: someone
    // chose to import this document.
    return std::visit([](auto&& v) -> ParseResult { return std::move(v); }, note::parse_note(name, *document));
  }
  Transcript t = text::parse_text_transcript(name, *document);
  if (t.turns.empty()) return std::unexpected(ParseError::empty());
  t.format = Format::Docx;
  if (!t.title) t.title = header_title(*document);
  return t;
}

}  // namespace qarn_import::docx
