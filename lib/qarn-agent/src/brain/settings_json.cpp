// The JSON forms of brain.json. Written with nlohmann's ordered object;
// read with the import readers' pull reader, which sees a key given twice.
// A record reads from an object (unknown keys skipped) or from the array of
// its fields in order. Only the folder is read leniently.
#include <charconv>
#include <initializer_list>
#include <limits>

#include <fmt/format.h>

#include "qarn_agent/brain/settings.hpp"
#include "qarn_import/json_reader.hpp"
#include "qarn_log/log.hpp"

namespace qarn_agent::brain::settings {
namespace {

using Json = nlohmann::ordered_json;
using qarn_import::json::Reader;
using templates::Template;

std::string_view kind_word(Reader::Kind kind) {
  switch (kind) {
    case Reader::Kind::Object: return "map";
    case Reader::Kind::Array: return "sequence";
    case Reader::Kind::String: return "string";
    case Reader::Kind::Number: return "number";
    case Reader::Kind::Bool: return "boolean";
    case Reader::Kind::Null: return "null";
    case Reader::Kind::End: return "end of input";
    case Reader::Kind::Bad: break;
  }
  return "invalid JSON";
}

// The pull reader with the words of its first failure: the reader itself
// knows only where it stopped.
class Strict {
 public:
  explicit Strict(Reader& r) : r(r) {}

  void fail(std::string why) {
    if (!r.ok()) return;
    r.fail_here();
    why_ = std::move(why);
  }
  // A value of an unexpected kind, skipped so the read ends cleanly.
  void wrong_kind(std::string_view expected) {
    const auto kind = r.peek();
    if (kind == Reader::Kind::Bad || kind == Reader::Kind::End) return r.skip();
    fail(fmt::format("invalid type: {}, expected {}", kind_word(kind), expected));
  }
  std::string error() const {
    return fmt::format("{} at {}", why_.empty() ? std::string_view("syntax error") : why_, r.where());
  }

  Reader& r;

 private:
  std::string why_;
};

// One record: an object whose listed keys go to `on_field` by index (each at
// most once), or an array of the fields in order. The first `required`
// fields must be there.
template <class OnField>
void read_struct(Strict& s, std::string_view label, std::initializer_list<std::string_view> fields,
                 std::size_t required, OnField&& on_field) {
  const auto kind = s.r.peek();
  if (kind == Reader::Kind::Array) {
    s.r.begin_array();
    std::size_t count = 0;
    while (s.r.next_element()) {
      if (count == fields.size()) {
        s.fail(fmt::format("invalid length, expected {} with {} elements", label, fields.size()));
        return;
      }
      on_field(count++);
    }
    if (s.r.ok() && count < required)
      s.fail(fmt::format("invalid length {}, expected {} with {} elements", count, label, fields.size()));
    return;
  }
  if (kind != Reader::Kind::Object) return s.wrong_kind(label);
  s.r.begin_object();
  std::uint32_t seen = 0;
  while (auto key = s.r.next_key()) {
    const auto* found = std::find(fields.begin(), fields.end(), *key);
    if (found == fields.end()) {
      s.r.skip();
      continue;
    }
    const auto index = static_cast<std::size_t>(found - fields.begin());
    if (seen & (1u << index)) return s.fail(fmt::format("duplicate field `{}`", *found));
    seen |= 1u << index;
    on_field(index);
  }
  for (std::size_t i = 0; i < required && s.r.ok(); ++i)
    if (!(seen & (1u << i))) s.fail(fmt::format("missing field `{}`", *(fields.begin() + i)));
}

void read_text(Strict& s, std::string& out) {
  if (s.r.peek() != Reader::Kind::String) return s.wrong_kind("a string");
  if (auto text = s.r.read_string()) out = std::move(*text);
}

void read_bool(Strict& s, bool& out) {
  if (s.r.peek() != Reader::Kind::Bool) return s.wrong_kind("a boolean");
  if (auto value = s.r.read_bool()) out = *value;
}

// Plain digits within 32 bits: a fraction, an exponent or a sign is refused.
void read_u32(Strict& s, std::uint32_t& out) {
  if (s.r.peek() != Reader::Kind::Number) return s.wrong_kind("u32");
  const auto text = s.r.read_number_text();
  if (!text) return;
  std::uint64_t value = 0;
  const char* end = text->data() + text->size();
  const auto [stop, ec] = std::from_chars(text->data(), end, value);
  if (ec != std::errc{} || stop != end || value > std::numeric_limits<std::uint32_t>::max())
    return s.fail(fmt::format("invalid value: `{}`, expected u32", *text));
  out = static_cast<std::uint32_t>(value);
}

void read_template(Strict& s, Template& t) {
  read_struct(s, "struct Template", {"id", "name", "instructions", "builtin"}, 3, [&](std::size_t field) {
    switch (field) {
      case 0: return read_text(s, t.id);
      case 1: return read_text(s, t.name);
      case 2: return read_text(s, t.instructions);
      default: return read_bool(s, t.builtin);
    }
  });
}

void read_templates(Strict& s, std::vector<Template>& out) {
  if (s.r.peek() != Reader::Kind::Array) return s.wrong_kind("a sequence");
  s.r.begin_array();
  while (s.r.next_element() && s.r.ok()) {
    Template t;
    read_template(s, t);
    out.push_back(templates::cleaned(std::move(t)));
  }
}

void read_previous_agents(Strict& s, std::map<std::string, std::optional<std::string>>& out) {
  if (s.r.peek() != Reader::Kind::Object) return s.wrong_kind("a map");
  s.r.begin_object();
  while (auto key = s.r.next_key()) {
    std::string id(*key);  // the reader's view ends at its next call
    if (out.contains(id)) return s.fail(fmt::format("duplicate key `{}`", id));
    auto& agent = out[id];
    if (s.r.peek() == Reader::Kind::Null) {
      s.r.skip();
    } else if (s.r.peek() == Reader::Kind::String) {
      agent = s.r.read_string();
    } else {
      return s.wrong_kind("a string or null");
    }
  }
}

// What the folder value said, before it is judged.
struct FolderParts {
  std::optional<std::string> mode;
  std::optional<std::string> path;
  std::optional<FolderIdentity> identity;
  std::optional<std::string> problem;       // why it cannot be a folder setting
  std::optional<std::string> path_problem;  // matters only for a mode with a path
};

void take_text(Reader& r, std::optional<std::string>& out, std::optional<std::string>& problem,
               std::string_view expected) {
  if (r.peek() == Reader::Kind::String) {
    out = r.read_string();
    return;
  }
  if (!problem) problem = fmt::format("invalid type: {}, expected {}", kind_word(r.peek()), expected);
  r.skip();
}

// Plain digits within 64 bits; anything else is no number of a folder's.
std::optional<std::uint64_t> identity_number(Reader& r) {
  if (r.peek() != Reader::Kind::Number) {
    r.skip();
    return std::nullopt;
  }
  const auto text = r.read_number_text();
  if (!text) return std::nullopt;
  std::uint64_t value = 0;
  const char* end = text->data() + text->size();
  const auto [stop, ec] = std::from_chars(text->data(), end, value);
  if (ec != std::errc{} || stop != end) return std::nullopt;
  return value;
}

// The identity noted with the folder. One that cannot be read counts as
// none: the next pass notes the folder as it is then.
std::optional<FolderIdentity> folder_identity(Reader& r) {
  if (r.peek() != Reader::Kind::Object) {
    r.skip();
    return std::nullopt;
  }
  r.begin_object();
  std::optional<std::uint64_t> device, inode, owner;
  while (auto key = r.next_key()) {
    if (*key == "device") device = identity_number(r);
    else if (*key == "inode") inode = identity_number(r);
    else if (*key == "owner") owner = identity_number(r);
    else r.skip();
  }
  if (!device || !inode || !owner || *owner > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return FolderIdentity{*device, *inode, static_cast<std::uint32_t>(*owner)};
}

FolderParts folder_parts(Reader& r) {
  FolderParts parts;
  const auto kind = r.peek();
  if (kind == Reader::Kind::Object) {
    r.begin_object();
    while (auto key = r.next_key()) {
      if (*key == "mode" || *key == "path") {
        const bool is_mode = *key == "mode";
        auto& slot = is_mode ? parts.mode : parts.path;
        if (slot && !parts.problem) parts.problem = fmt::format("duplicate field `{}`", is_mode ? "mode" : "path");
        take_text(r, slot, is_mode ? parts.problem : parts.path_problem,
                  is_mode ? "variant identifier" : "a string");
      } else if (*key == "identity") {
        parts.identity = folder_identity(r);
      } else {
        r.skip();
      }
    }
  } else if (kind == Reader::Kind::Array) {
    r.begin_array();
    std::size_t count = 0;
    while (r.next_element()) {
      if (count == 0) take_text(r, parts.mode, parts.problem, "variant identifier");
      else if (count == 1) take_text(r, parts.path, parts.path_problem, "a string");
      else r.skip();
      ++count;
    }
    if (count > 2 && !parts.problem) parts.problem = fmt::format("invalid length {}, expected at most 2", count);
  } else {
    parts.problem = fmt::format("invalid type: {}, expected internally tagged enum FolderSetting", kind_word(kind));
    r.skip();
  }
  return parts;
}

qarn_support::Result<FolderSetting, std::string> judge(FolderParts parts) {
  if (parts.problem) return std::unexpected(std::move(*parts.problem));
  if (!parts.mode) return std::unexpected(std::string("missing field `mode`"));
  if (*parts.mode == "none") return FolderSetting::none();
  const bool created = *parts.mode == "created";
  if (!created && *parts.mode != "vault")
    return std::unexpected(
        fmt::format("unknown variant `{}`, expected one of `none`, `created`, `vault`", *parts.mode));
  const auto label = created ? "struct variant FolderSetting::Created" : "struct variant FolderSetting::Vault";
  if (parts.path_problem) return std::unexpected(fmt::format("{} in {}", *parts.path_problem, label));
  if (!parts.path) return std::unexpected(fmt::format("missing field `path` in {}", label));
  auto folder =
      created ? FolderSetting::created(std::move(*parts.path)) : FolderSetting::vault(std::move(*parts.path));
  folder.identity = parts.identity;
  return folder;
}

Json folder_value(const FolderSetting& folder) {
  Json out = Json::object();
  switch (folder.mode) {
    case FolderSetting::Mode::None: out["mode"] = "none"; return out;
    case FolderSetting::Mode::Created: out["mode"] = "created"; break;
    case FolderSetting::Mode::Vault: out["mode"] = "vault"; break;
  }
  out["path"] = folder.path;
  if (folder.identity)
    out["identity"] = {{"device", folder.identity->device}, {"inode", folder.identity->inode}, {"owner", folder.identity->owner}};
  return out;
}

std::string dump(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

qarn_support::Result<FolderSetting, std::string> lenient_folder(Reader& reader) {
  auto parts = folder_parts(reader);
  if (!reader.ok()) return std::unexpected(fmt::format("syntax error at {}", reader.where()));
  auto folder = judge(std::move(parts));
  if (folder) return *folder;
  qarn_log::warn(kLogTarget, "brain.json: unknown folder setting ({}), using none", folder.error());
  return FolderSetting::none();
}

qarn_support::Result<BrainSettings, std::string> parse(std::string_view bytes) {
  Reader r(bytes);
  Strict s(r);
  BrainSettings settings;
  if (r.peek() == Reader::Kind::End) return std::unexpected(std::string("EOF while parsing a value"));
  read_struct(s, "struct BrainSettings",
              {"folder", "customTemplates", "defaultTemplate", "localContextTokens", "previousAgents"}, 0,
              [&](std::size_t field) {
                switch (field) {
                  case 0:
                    if (auto folder = lenient_folder(r)) settings.folder = std::move(*folder);
                    return;
                  case 1: return read_templates(s, settings.custom_templates);
                  case 2: return read_text(s, settings.default_template);
                  case 3: return read_u32(s, settings.local_context_tokens);
                  default: return read_previous_agents(s, settings.previous_agents);
                }
              });
  if (r.ok()) r.finish();
  if (!r.ok()) return std::unexpected(s.error());
  return settings;
}

Json to_value(const BrainSettings& settings) {
  Json out = Json::object();
  out["folder"] = folder_value(settings.folder);
  Json custom = Json::array();
  for (const auto& t : settings.custom_templates) custom.push_back(templates::to_json(t));
  out["customTemplates"] = std::move(custom);
  out["defaultTemplate"] = settings.default_template;
  out["localContextTokens"] = settings.local_context_tokens;
  Json previous = Json::object();
  for (const auto& [id, agent] : settings.previous_agents) previous[id] = agent ? Json(*agent) : Json(nullptr);
  out["previousAgents"] = std::move(previous);
  return out;
}

std::string to_file_text(const BrainSettings& settings) { return dump(to_value(settings), 2); }

qarn_support::Result<BrainSettings, std::string> from_value(const Json& value) { return parse(dump(value, -1)); }

}  // namespace qarn_agent::brain::settings
