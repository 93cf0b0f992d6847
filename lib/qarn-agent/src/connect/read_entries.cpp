// Reading the app's entries from any client's configuration file, for the
// status view and the planners.
#include "qarn_agent/connect/codex_toml.hpp"
#include "qarn_agent/connect/entries.hpp"
#include "qarn_agent/connect/json_edit.hpp"
#include "qarn_agent/connect/safe_edit.hpp"

namespace qarn_agent::connect {

Read read_entries(const std::filesystem::path& path, Client client) {
  auto text = read_config(path);
  if (!text) return Read{.kind = Read::Kind::Failed, .message = std::move(text.error())};
  if (!*text) return Read{.kind = Read::Kind::Missing};
  const auto normalized = Layout::split(**text).second;
  auto entries = client == Client::Codex ? codex_entries(normalized) : json_entries(normalized, container_key(client));
  if (!entries) return Read{.kind = Read::Kind::Failed, .message = std::move(entries.error())};
  return Read{.kind = Read::Kind::Entries, .entries = std::move(*entries)};
}

}  // namespace qarn_agent::connect
