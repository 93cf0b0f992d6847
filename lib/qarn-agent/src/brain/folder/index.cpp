// Reading and writing the notes folder's index file. Read with the strict
// pull reader, which sees a repeated member; written with nlohmann's
// ordered object, whose pretty form is the file's layout.
#include "qarn_agent/brain/folder/index.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "qarn_agent/brain/folder/grammar.hpp"
#include "qarn_agent/brain/folder/write_atomic.hpp"
#include "qarn_core/library/atomic_file.hpp"
#include "qarn_import/json_reader.hpp"
#include "qarn_log/log.hpp"

namespace qarn_agent::brain::folder {
namespace {

namespace fs = std::filesystem;
using qarn_import::json::Reader;
using Kind = Reader::Kind;

constexpr std::string_view kIndexFolder = ".orvek";
constexpr std::string_view kIndexName = "index.json";
constexpr std::string_view kExpected = "struct Index";
constexpr std::array<std::string_view, 3> kMembers = {"version", "pages", "stamps"};

// Walks one index text; the first fault is kept with the place it was met.
class IndexReader {
 public:
  explicit IndexReader(std::string_view bytes) : reader_(bytes) {}

  qarn_support::Result<Index, std::string> read() {
    Index index;
    switch (reader_.peek()) {
      case Kind::Object: read_object(index); break;
      case Kind::Array: read_array(index); break;
      default:
        if (reader_.ok()) fault(fmt::format("invalid type, expected {}", kExpected));
        break;
    }
    if (!fault_) reader_.finish();
    if (fault_) return std::unexpected(*fault_);
    if (!reader_.ok()) return std::unexpected(fmt::format("not valid JSON at {}", reader_.where()));
    return index;
  }

 private:
  void fault(std::string what) {
    if (fault_) return;
    reader_.fail_here();
    fault_ = fmt::format("{} at {}", what, reader_.where());
  }

  void read_member(Index& index, std::size_t member) {
    switch (member) {
      case 0: read_version(index.version); break;
      case 1: read_map(index.pages, kMembers[1]); break;
      default: read_map(index.stamps, kMembers[2]); break;
    }
  }

  void read_object(Index& index) {
    std::array<bool, kMembers.size()> seen{};
    reader_.begin_object();
    while (!fault_) {
      const auto key = reader_.next_key();
      if (!key) break;
      const auto it = std::find(kMembers.begin(), kMembers.end(), *key);
      if (it == kMembers.end()) {
        reader_.skip();
        continue;
      }
      const auto member = static_cast<std::size_t>(it - kMembers.begin());
      if (seen[member]) {
        fault(fmt::format("duplicate field `{}`", kMembers[member]));
        break;
      }
      seen[member] = true;
      read_member(index, member);
    }
  }

  void read_array(Index& index) {
    reader_.begin_array();
    for (std::size_t member = 0; !fault_ && reader_.next_element(); ++member) {
      if (member == kMembers.size()) {
        fault(fmt::format("invalid length, expected {} with 3 elements", kExpected));
        break;
      }
      read_member(index, member);
    }
  }

  void read_version(std::uint32_t& version) {
    if (reader_.peek() != Kind::Number) {
      fault("invalid type for `version`, expected a whole number from 0 to 4294967295");
      return;
    }
    const auto text = reader_.read_number_text().value_or("");
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > std::numeric_limits<std::uint32_t>::max()) {
      fault(fmt::format("invalid value {} for `version`, expected a whole number from 0 to 4294967295", text));
      return;
    }
    version = static_cast<std::uint32_t>(value);
  }

  void read_map(std::map<std::string, std::string>& map, std::string_view member) {
    if (reader_.peek() != Kind::Object) {
      fault(fmt::format("invalid type for `{}`, expected a map of texts", member));
      return;
    }
    reader_.begin_object();
    while (!fault_) {
      const auto key_view = reader_.next_key();
      if (!key_view) break;
      std::string key(*key_view);
      if (reader_.peek() != Kind::String) {
        fault(fmt::format("invalid type for `{}` in `{}`, expected a text", key, member));
        break;
      }
      // A repeated key keeps its later value.
      if (auto value = reader_.read_string()) map[std::move(key)] = std::move(*value);
    }
  }

  Reader reader_;
  std::optional<std::string> fault_;
};

// Read through its folder, opened as every folder the pass writes into.
qarn_core::Result<std::string> read_index_file(const InnerFolder& root) {
  const auto folder = QARN_TRY(root.inner(kIndexFolder, false));
  return qarn_core::read_file(folder.path_of(kIndexName));
}

}  // namespace

fs::path index_path(const fs::path& root) { return root / kIndexFolder / kIndexName; }

bool rel_ok(std::string_view path) {
  if (!path.ends_with(".md")) return false;
  for (;;) {
    const auto slash = path.find('/');
    const auto part = path.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return false;
    if (part.find_first_of(std::string_view(":\\\0", 3)) != std::string_view::npos) return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

qarn_support::Result<Index, std::string> read_index(std::string_view bytes) { return IndexReader(bytes).read(); }

Index load_index(const InnerFolder& root) {
  const auto bytes = read_index_file(root);
  if (!bytes) return {};
  auto read = read_index(*bytes);
  if (!read) {
    qarn_log::warn(kLogTarget, "brain folder: the index could not be read ({}); starting a new one", read.error());
    return {};
  }
  std::erase_if(read->pages, [](const auto& entry) { return !rel_ok(entry.second); });
  return std::move(*read);
}

std::string index_text(const Index& index) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["version"] = index.version;
  out["pages"] = nlohmann::ordered_json::object();
  for (const auto& [key, path] : index.pages) out["pages"][key] = path;
  out["stamps"] = nlohmann::ordered_json::object();
  for (const auto& [key, stamp] : index.stamps) out["stamps"][key] = stamp;
  return out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

qarn_core::Result<void> write_index(const InnerFolder& root, Index& index) {
  std::erase_if(index.stamps, [&](const auto& entry) { return !index.pages.contains(entry.first); });
  index.version = kIndexVersion;
  const auto text = index_text(index);
  if (const auto current = read_index_file(root); current && *current == text) return {};
  return write_atomic(root, fmt::format("{}/{}", kIndexFolder, kIndexName), text);
}

}  // namespace qarn_agent::brain::folder
