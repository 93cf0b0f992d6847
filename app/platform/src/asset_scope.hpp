// The meeting files the page may read through the "asset" scheme: only
// regular files inside one folder (the data folder's `meetings`), judged on
// canonical paths so that neither "../" nor a symbolic link leads out of it.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace corvane::platform::asset_scope {

// The file that the scheme's request path (percent-encoded, absolute) names,
// when it resolves to a regular file inside `folder`; none otherwise.
std::optional<std::filesystem::path> resolve(const std::filesystem::path& folder, std::string_view request_path);

// The content type of a served file, by its extension.
std::string_view mime_type(const std::filesystem::path& file);

}  // namespace corvane::platform::asset_scope
