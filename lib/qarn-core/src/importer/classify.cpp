// One file becomes one item: audio is hashed, a document is read whole and
// handed to the import readers, and any other kind is passed over while
// walking but reported when the user named the file.
#include "importer/file_names.hpp"
#include "importer/scanner.hpp"
#include "qarn_core/importer/hash.hpp"
#include "qarn_core/library/atomic_file.hpp"
#include "qarn_import/dispatch.hpp"
#include "qarn_import/frontmatter.hpp"

namespace qarn_core::importer::scan {
namespace {

namespace fs = std::filesystem;
namespace dispatch = qarn_import::dispatch;
using qarn_import::ParseError;

// A sampled hash that fails leaves the item without a hash and changes
// nothing else.
std::string sampled_or_empty(const fs::path& path, const FileStamp& stamp) {
  return sample_hash(path, stamp).value_or(std::string());
}

}  // namespace

ItemParsed from_reader(qarn_import::ParseResult parsed) {
  if (!parsed) return Failed{parsed.error().text()};
  return std::visit([](auto&& answer) -> ItemParsed { return std::move(answer); }, std::move(*parsed));
}

std::optional<Item> Scanner::file(const fs::path& path, const FileMeta& meta, bool named) {
  auto name = file_name_text(path);
  if (!name) return std::nullopt;
  const std::string extension = dispatch::extension(*name);

  Item item;
  item.id = short_id(path);
  item.path = path;
  if (dispatch::is_audio_extension(extension)) {
    auto hash = audio_hash(path, meta.stamp, limits_.max_hash_bytes);
    if (hash) {
      item.parsed = Audio{extension};
      item.hash = std::move(*hash);
      item.audio = {path};
    } else {
      item.parsed = Failed{std::string(kUnreadable)};
    }
  } else if (dispatch::is_document_extension(extension)) {
    if (meta.stamp.size > limits_.max_text_bytes) {
      // Never read: its sampled hash still recognises it in a later scan.
      item.parsed = Failed{ParseError::too_large().text()};
      item.hash = sampled_or_empty(path, meta.stamp);
      return item;
    }
    auto bytes = read_file(path);
    if (!bytes) {
      item.parsed = Failed{std::string(kUnreadable)};
      return item;
    }
    // The bytes are hashed whatever the readers make of them, so a file that
    // failed once is still known when it comes back unchanged.
    item.hash = sha_hex(*bytes);
    item.parsed = from_reader(dispatch::parse_file(*name, *bytes));
    item.pellam = std::holds_alternative<qarn_import::Note>(item.parsed) && pellam_style(*bytes);
  } else {
    if (!named) {
      ++ignored_;
      return std::nullopt;
    }
    item.parsed = Failed{ParseError::unsupported(extension).text()};
    item.hash = sampled_or_empty(path, meta.stamp);
  }
  return item;
}

bool pellam_style(std::string_view bytes) {
  auto text = dispatch::decode_text(bytes);
  if (!text) return false;
  // Front-matter keys are kept in lower case, so these look-ups ignore case.
  auto [front_matter, body] = qarn_import::frontmatter::split(*text);
  if (!front_matter.value("type")) return false;
  for (std::string_view key : {"plaud_id", "vibe_id", "transcript", "source_shape"})
    if (front_matter.value(key)) return true;
  return false;
}

}  // namespace qarn_core::importer::scan
