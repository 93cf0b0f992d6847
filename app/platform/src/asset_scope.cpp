#include "asset_scope.hpp"

#include <glib.h>

#include <algorithm>
#include <memory>
#include <string>

#include "qarn_support/text.hpp"

namespace corvane::platform::asset_scope {

std::optional<std::filesystem::path> resolve(const std::filesystem::path& folder, std::string_view request_path) {
  const std::string encoded(request_path);
  std::unique_ptr<char, decltype(&g_free)> decoded(g_uri_unescape_string(encoded.c_str(), "/"), g_free);
  if (!decoded) return std::nullopt;  // an encoded NUL or slash
  const std::filesystem::path asked(decoded.get());
  if (!asked.is_absolute()) return std::nullopt;

  std::error_code ec;
  const auto root = std::filesystem::canonical(folder, ec);
  if (ec) return std::nullopt;
  const auto file = std::filesystem::canonical(asked, ec);
  if (ec || !std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  // Inside means the root's components are a prefix of the file's.
  auto [in_root, in_file] = std::ranges::mismatch(root, file);
  if (in_root != root.end() || in_file == file.end()) return std::nullopt;
  return file;
}

std::string_view mime_type(const std::filesystem::path& file) {
  const std::string extension = qarn_support::ascii_lower(file.extension().string());
  if (extension == ".flac") return "audio/flac";
  if (extension == ".wav") return "audio/wav";
  if (extension == ".ogg" || extension == ".opus") return "audio/ogg";
  if (extension == ".m4a" || extension == ".mp4") return "audio/mp4";
  if (extension == ".mp3") return "audio/mpeg";
  if (extension == ".png") return "image/png";
  if (extension == ".jpg" || extension == ".jpeg") return "image/jpeg";
  return "application/octet-stream";
}

}  // namespace corvane::platform::asset_scope
