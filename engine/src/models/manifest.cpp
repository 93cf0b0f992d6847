#include "corvane_engine/models/manifest.hpp"

#include <fmt/core.h>

#include <sstream>
#include <toml++/toml.h>

#include "corvane_engine/args.hpp"

namespace corvane_engine::models {
namespace {

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

// An entry's seven values, by key in a table or by position in an array.
struct EntryFields {
  const toml::node* url = nullptr;
  const toml::node* sha256 = nullptr;
  const toml::node* size = nullptr;
  const toml::node* format = nullptr;
  const toml::node* strip = nullptr;
  const toml::node* file = nullptr;
  const toml::node* task = nullptr;
};

Outcome<std::string> text_of(const toml::node* node, const char* key) {
  if (auto s = node->value<std::string>()) return *s;
  return failed(fmt::format("invalid type for `{}`: expected a string", key));
}

Outcome<Entry> read_entry(const std::string& id, const toml::node& node) {
  EntryFields f;
  if (const auto* table = node.as_table()) {
    f = {table->get("url"), table->get("sha256"), table->get("size"), table->get("format"),
         table->get("strip"), table->get("file"), table->get("task")};
  } else if (const auto* array = node.as_array()) {
    const toml::node* slots[7] = {};
    for (std::size_t i = 0; i < array->size() && i < 7; ++i) slots[i] = array->get(i);
    if (array->size() > 7) return failed(fmt::format("model {}: too many values in its array", id));
    f = {slots[0], slots[1], slots[2], slots[3], slots[4], slots[5], slots[6]};
  } else {
    return failed(fmt::format("model {}: expected a table", id));
  }
  for (auto [node_ptr, key] : {std::pair{f.url, "url"}, {f.sha256, "sha256"}, {f.size, "size"}, {f.format, "format"}})
    if (node_ptr == nullptr) return failed(fmt::format("model {}: missing field `{}`", id, key));

  Entry e;
  e.url = QARN_TRY(text_of(f.url, "url"));
  e.sha256 = QARN_TRY(text_of(f.sha256, "sha256"));
  auto size = f.size->value<std::int64_t>();
  if (!size || *size < 0 || !f.size->is_integer())
    return failed(fmt::format("model {}: invalid value for `size`: expected an unsigned integer", id));
  e.size = static_cast<std::uint64_t>(*size);
  auto format = QARN_TRY(text_of(f.format, "format"));
  if (format == "tar.bz2") e.format = Format::TarBz2;
  else if (format == "file") e.format = Format::File;
  else return failed(fmt::format("model {}: unknown variant `{}`, expected `tar.bz2` or `file`", id, format));
  if (f.strip) e.strip = QARN_TRY(text_of(f.strip, "strip"));
  if (f.file) e.file = QARN_TRY(text_of(f.file, "file"));
  if (f.task) {
    auto task = QARN_TRY(text_of(f.task, "task"));
    if (task != "asr-transducer")
      return failed(fmt::format("model {}: unknown variant `{}`, expected `asr-transducer`", id, task));
    e.task = Task::AsrTransducer;
  }
  return e;
}

Outcome<Manifest> read_manifest(std::string_view text) {
  toml::table doc;
  try {
    doc = toml::parse(text);
  } catch (const toml::parse_error& err) {
    std::ostringstream why;
    why << err.description() << " at line " << err.source().begin.line << ", column "
        << err.source().begin.column;
    return failed(why.str());
  }
  const auto* models = doc.get_as<toml::table>("models");
  if (models == nullptr) return failed("missing field `models`");
  Manifest m;
  for (const auto& [key, node] : *models) {
    std::string id(key.str());
    m.models.emplace(id, QARN_TRY(read_entry(id, node)));
  }
  return m;
}

}  // namespace

std::vector<std::string> Manifest::asr_ids() const {
  std::vector<std::string> ids;
  for (const auto& [id, entry] : models)
    if (entry.format == Format::TarBz2 && (id == kDefaultAsrModel || entry.task)) ids.push_back(id);
  return ids;
}

Outcome<> Manifest::check_asr(std::string_view id) const {
  auto ids = asr_ids();
  for (const auto& candidate : ids)
    if (candidate == id) return {};
  const char* why = models.contains(std::string(id)) ? "is not a speech recognition model this engine can load"
                                                     : "is not in the model manifest";
  return failed(fmt::format("--asr-model {} {}; choose one of: {}", id, why, join(ids, ", ")));
}

Outcome<Manifest> parse_manifest(std::string_view toml_text) {
  auto parsed = read_manifest(toml_text);
  if (!parsed) return std::unexpected(parsed.error().under("manifest.toml does not parse"));
  return parsed;
}

Outcome<Manifest> manifest() { return parse_manifest(builtin_text()); }

}  // namespace corvane_engine::models
