// A summary, the Markdown an agent or the brief writer wrote, made safe to
// put into a document that goes on after it: its HTML written as
// references, no link that runs a script, no code block that swallows the
// rest of the page.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "qarn_core/export/text_parts.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_core::export_ {
namespace {

constexpr std::array<std::string_view, 3> kKeptSchemes = {"http", "https", "mailto"};
constexpr char32_t kByteOrderMark = 0xFEFF;

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_scheme_char(char c) { return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

// Where the address after "](" or "]:" begins: past any white space, line
// feeds included, as renderers skip it (marked skips what JavaScript's \s
// matches).
std::size_t address_start(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    std::size_t next = at;
    const char32_t c = qarn_support::next_code_point(text, next);
    if (!qarn_support::is_white_space(c) && c != kByteOrderMark) break;
    at = next;
  }
  return at;
}

bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool is_dropped_by_browsers(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// Whether the address from `at` names a scheme other than the kept ones.
// It is read as a browser reads an address: control characters and spaces
// before it trimmed, tabs and line feeds inside it dropped ("java\nscript:"
// runs). Backslashes are passed over, since a renderer drops the one before
// a punctuation mark ("javascript\:"); an address without a scheme is a path
// on the page's own site.
bool runs_elsewhere(std::string_view text, std::size_t at) {
  while (at < text.size() && is_c0_or_space(text[at])) ++at;
  std::string scheme;
  for (; at < text.size() && (is_scheme_char(text[at]) || text[at] == '\\' || is_dropped_by_browsers(text[at]));
       ++at) {
    if (is_scheme_char(text[at])) scheme += qarn_support::ascii_lower(text[at]);
  }
  if (at == text.size() || text[at] != ':' || scheme.empty() || !is_ascii_letter(scheme.front())) return false;
  for (const auto kept : kKeptSchemes) {
    if (scheme == kept) return false;
  }
  return true;
}

// Every "](" of an inline link or image and every "]:" of a reference
// definition whose address runs a scheme not kept gets a backslash between
// its two marks: the link no longer forms and shows as its words, address
// and all. Marks inside code are treated alike, since telling code apart
// exactly as every renderer does is not worth a live link.
std::string without_unsafe_addresses(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] != ']' || i + 1 == text.size() || (text[i + 1] != '(' && text[i + 1] != ':')) continue;
    if (runs_elsewhere(text, address_start(text, i + 2))) out += '\\';
  }
  return out;
}

struct Fence {
  char mark = 0;
  std::size_t length = 0;
};

std::size_t leading_spaces(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == ' ') ++n;
  return n;
}

std::size_t run_of(std::string_view text, char c) {
  std::size_t n = 0;
  while (n < text.size() && text[n] == c) ++n;
  return n;
}

// The fence a line of at most three spaces' indent opens, if any: three or
// more backticks with no backtick after them, or three or more tildes.
std::optional<Fence> opener(std::string_view line) {
  const std::size_t indent = leading_spaces(line);
  if (indent > 3 || indent == line.size()) return std::nullopt;
  const char mark = line[indent];
  if (mark != '`' && mark != '~') return std::nullopt;
  const std::size_t length = run_of(line.substr(indent), mark);
  if (length < 3) return std::nullopt;
  if (mark == '`' && line.find('`', indent + length) != std::string_view::npos) return std::nullopt;
  return Fence{mark, length};
}

// Whether the line closes the open fence for CommonMark (the fence's mark at
// least as often, then spaces or tabs) or for marked (the opening run, then
// any backticks or tildes, then spaces).
bool closes(std::string_view line, const Fence& fence) {
  const std::size_t indent = leading_spaces(line);
  if (indent > 3) return false;
  const std::string_view rest = line.substr(indent);
  const std::size_t length = run_of(rest, fence.mark);
  if (length < fence.length) return false;
  const auto after = rest.substr(length);
  if (after.find_first_not_of(" \t") == std::string_view::npos) return true;
  const auto tail = rest.substr(fence.length);
  const auto marks_end = tail.find_first_not_of("`~");
  return marks_end == std::string_view::npos || tail.find_first_not_of(' ', marks_end) == std::string_view::npos;
}

// A line that may begin a list item: a bullet, or up to nine digits and "."
// or ")", then a blank or the line's end. A rule such as "---" counts too,
// which only errs on the careful side.
bool may_open_list_item(std::string_view line) {
  const std::size_t indent = leading_spaces(line);
  if (indent > 3 || indent == line.size()) return false;
  std::size_t at = indent;
  if (line[at] == '-' || line[at] == '*' || line[at] == '+') {
    ++at;
  } else {
    std::size_t end = at;
    while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
    if (end == at || end - at > 9 || end == line.size() || (line[end] != '.' && line[end] != ')')) return false;
    at = end + 1;
  }
  return at == line.size() || line[at] == ' ' || line[at] == '\t';
}

// A fence left open runs to the end of the document, over everything that
// follows the summary. Fences that open at the left margin are followed and
// one still open at the end is closed there. A fence indented by one to
// three spaces after a list item may belong to that item, where it ends with
// the list, or stand alone: closing it at the end could open a new one, so
// it is written as words instead. A line that closes a fence for one
// renderer but not another is written as the plain closing run, so all
// agree where the code ends.
std::string with_fences_closed(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  std::optional<Fence> open;
  bool after_list_item = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    const bool ends_line = end != std::string_view::npos;
    text.remove_prefix(ends_line ? end + 1 : text.size());
    const std::size_t indent = leading_spaces(line);
    if (open) {
      if (closes(line, *open)) {
        out.append(indent, ' ');
        out.append(open->length, open->mark);
        open.reset();
      } else {
        out += line;
      }
    } else if (const auto fence = opener(line); fence && (indent == 0 || !after_list_item)) {
      open = fence;
      out += line;
    } else if (fence) {
      out.append(line.substr(0, indent));
      out += '\\';
      out.append(line.substr(indent));
    } else {
      after_list_item = after_list_item || may_open_list_item(line);
      out += line;
    }
    if (ends_line) out += '\n';
  }
  if (open) {
    if (!out.empty() && !out.ends_with('\n')) out += '\n';
    out.append(open->length, open->mark);
  }
  return out;
}

}  // namespace

std::string as_markdown(std::string_view text) {
  return with_fences_closed(without_unsafe_addresses(markup_escaped(printable(text))));
}

}  // namespace qarn_core::export_
