// Where one importable file enters the import readers: the reader is chosen
// from the file's extension (and, for Markdown and JSON, from its content),
// and file bytes become text in one place. Pure functions: the folder
// scanner reads each file whole and calls `parse_file` on a worker thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "qarn_import/model.hpp"
#include "qarn_support/result.hpp"

namespace qarn_import::dispatch {

// Largest text file read; bigger ones are refused before decoding.
inline constexpr std::size_t kMaxTextBytes = 52'428'800;

// `name` may be a path; only the part after the last "/" or "\" is looked
// at. `bytes` is the whole file.
ParseResult parse_file(std::string_view name, std::string_view bytes);

// The extension `parse_file` goes by, lower-cased by ASCII rules: the text
// after the last "." of the part after the last "/" or "\"; empty without a
// dot, when the only dot leads the name, or when the name ends in a dot. The
// folder scanner classifies files by it too.
std::string extension(std::string_view name);
// Extensions `parse_file` answers as audio, and those it reads as documents.
bool is_audio_extension(std::string_view extension);
bool is_document_extension(std::string_view extension);

// UTF-16 with a byte-order mark, UTF-8 (a byte-order mark dropped), or else
// Windows-1252, so stray bytes never fail; `NotText` only for NUL bytes (NUL
// characters in UTF-16, which is how UTF-32 files are refused).
qarn_support::Result<std::string, ParseError> decode_text(std::string_view bytes);

}  // namespace qarn_import::dispatch
