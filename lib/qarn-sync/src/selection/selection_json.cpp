// The JSON forms of the selection and the recordings mode that the front end
// and the assistant's setting requests send. They are read strictly: a key
// given twice or a value of the wrong type is refused rather than half
// understood, and the reason names what was wrong.
#include <array>

#include <fmt/core.h>

#include "qarn_import/json_reader.hpp"
#include "qarn_sync/selection.hpp"
#include "selection/category_keys.hpp"

namespace qarn_sync {
namespace {

using qarn_import::json::Reader;

std::string_view kind_name(Reader::Kind kind) {
  switch (kind) {
    case Reader::Kind::Object: return "map";
    case Reader::Kind::Array: return "sequence";
    case Reader::Kind::String: return "string";
    case Reader::Kind::Number: return "number";
    case Reader::Kind::Bool: return "boolean";
    case Reader::Kind::Null: return "null";
    case Reader::Kind::End:
    case Reader::Kind::Bad: break;
  }
  return "nothing readable";
}

std::string unreadable(const Reader& reader) { return "not readable JSON at " + reader.where(); }

// The next value as a boolean, or why not.
qarn_support::Result<bool, std::string> boolean(Reader& reader) {
  const auto kind = reader.peek();
  if (kind != Reader::Kind::Bool)
    return std::unexpected(fmt::format("invalid type: {}, expected a boolean", kind_name(kind)));
  const auto value = reader.read_bool();
  if (!value) return std::unexpected(unreadable(reader));
  return *value;
}

bool& flag(Selection& selection, std::size_t index) {
  std::array<bool*, 4> flags = {&selection.voiceprints, &selection.settings, &selection.history, &selection.recordings};
  return *flags[index];
}

qarn_support::Result<Selection, std::string> read_object(Reader& reader) {
  Selection selection;
  std::array<bool, selection::kSelectable.size()> seen{};
  (void)reader.begin_object();
  while (const auto key = reader.next_key()) {
    const auto found = std::ranges::find_if(selection::kSelectable, [&](SyncCategory c) { return as_str(c) == *key; });
    if (found == selection::kSelectable.end()) {
      reader.skip();
      continue;
    }
    const auto index = static_cast<std::size_t>(found - selection::kSelectable.begin());
    if (seen[index]) return std::unexpected(fmt::format("duplicate field `{}`", as_str(*found)));
    seen[index] = true;
    auto value = boolean(reader);
    if (!value) return std::unexpected(std::move(value.error()));
    flag(selection, index) = *value;
  }
  if (!reader.ok()) return std::unexpected(unreadable(reader));
  for (std::size_t i = 0; i < seen.size(); ++i)
    if (!seen[i]) return std::unexpected(fmt::format("missing field `{}`", as_str(selection::kSelectable[i])));
  return selection;
}

qarn_support::Result<Selection, std::string> read_array(Reader& reader) {
  Selection selection;
  std::size_t count = 0;
  (void)reader.begin_array();
  while (reader.next_element()) {
    if (count == selection::kSelectable.size())
      return std::unexpected(std::string("invalid length, expected 4 booleans"));
    auto value = boolean(reader);
    if (!value) return std::unexpected(std::move(value.error()));
    flag(selection, count++) = *value;
  }
  if (!reader.ok()) return std::unexpected(unreadable(reader));
  if (count != selection::kSelectable.size())
    return std::unexpected(fmt::format("invalid length {}, expected 4 booleans", count));
  return selection;
}

constexpr std::array kModes = {RecordingsMode::Off, RecordingsMode::OnDemand, RecordingsMode::Auto};

qarn_support::Result<RecordingsMode, std::string> mode_named(std::string_view name) {
  for (auto mode : kModes)
    if (as_str(mode) == name) return mode;
  return std::unexpected(fmt::format("unknown variant `{}`, expected one of `off`, `on_demand`, `auto`", name));
}

}  // namespace

std::string Selection::json() const {
  return fmt::format(R"({{"voiceprints":{},"settings":{},"history":{},"recordings":{}}})", voiceprints, settings,
                     history, recordings);
}

qarn_support::Result<Selection, std::string> Selection::read(std::string_view json_text) {
  Reader reader(json_text);
  const auto kind = reader.peek();
  qarn_support::Result<Selection, std::string> read;
  if (kind == Reader::Kind::Object)
    read = read_object(reader);
  else if (kind == Reader::Kind::Array)
    read = read_array(reader);
  else
    return std::unexpected(fmt::format("invalid type: {}, expected struct Selection", kind_name(kind)));
  if (!read) return read;
  reader.finish();
  if (!reader.ok()) return std::unexpected(unreadable(reader));
  return read;
}

std::string recordings_mode_json(RecordingsMode mode) { return fmt::format("\"{}\"", as_str(mode)); }

qarn_support::Result<RecordingsMode, std::string> read_recordings_mode(std::string_view json_text) {
  Reader reader(json_text);
  const auto kind = reader.peek();
  qarn_support::Result<RecordingsMode, std::string> mode;
  if (kind == Reader::Kind::String) {
    const auto name = reader.read_string();
    if (!name) return std::unexpected(unreadable(reader));
    mode = mode_named(*name);
  } else if (kind == Reader::Kind::Object) {
    (void)reader.begin_object();
    const auto key = reader.next_key();
    if (!key) return std::unexpected(reader.ok() ? "invalid length 0, expected a map of one mode" : unreadable(reader));
    mode = mode_named(std::string(*key));
    if (!mode) return mode;
    if (const auto value = reader.peek(); value != Reader::Kind::Null)
      return std::unexpected(fmt::format("invalid type: {}, expected unit variant", kind_name(value)));
    reader.skip();
    if (reader.next_key()) return std::unexpected(std::string("invalid length, expected a map of one mode"));
  } else {
    return std::unexpected(fmt::format("invalid type: {}, expected string or map", kind_name(kind)));
  }
  if (!mode) return mode;
  reader.finish();
  if (!reader.ok()) return std::unexpected(unreadable(reader));
  return mode;
}

}  // namespace qarn_sync
