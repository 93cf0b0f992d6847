// The built-in model manifest: every model the engine may need, pinned by
// address, byte size and SHA-256. It is compiled into the program and nothing
// overrides it at run time.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane_engine/failure.hpp"

namespace corvane_engine::models {

enum class Format { TarBz2, File };
enum class Task { AsrTransducer };

struct Entry {
  std::string url;
  std::string sha256;
  std::uint64_t size = 0;
  Format format = Format::File;
  std::optional<std::string> strip;
  std::optional<std::string> file;
  std::optional<Task> task;
};

struct Manifest {
  // Ordered by id, byte-wise; every list the manifest gives follows it.
  std::map<std::string, Entry> models;

  // Ids of the speech recognition models: "tar.bz2" entries that are the
  // default recognition model or carry a task.
  std::vector<std::string> asr_ids() const;
  // Succeeds for an id of `asr_ids`, compared exactly.
  Outcome<> check_asr(std::string_view id) const;
};

// The built-in manifest text.
std::string_view builtin_text();

// Parses a manifest text; the built-in one through `manifest()`.
Outcome<Manifest> parse_manifest(std::string_view toml_text);
// The built-in manifest, parsed afresh on every call.
Outcome<Manifest> manifest();

}  // namespace corvane_engine::models
