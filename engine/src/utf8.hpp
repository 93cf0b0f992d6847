// Small UTF-8 helpers for the engine's text handling: walking code points,
// Unicode white space, and paths handed to the toolkit as text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace corvane_engine::utf8 {

inline constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes the code point at `pos` and advances past it; a byte that starts no
// valid sequence gives kInvalid and advances by one.
char32_t next(std::string_view text, std::size_t& pos);

void append(std::string& out, char32_t cp);

// White space as Unicode defines it (the White_Space property).
bool is_space(char32_t cp);

// The text with every invalid sequence replaced by U+FFFD.
std::string lossy(std::string_view text);

// A path as text for the toolkit, invalid UTF-8 replaced.
inline std::string path_text(const std::filesystem::path& path) { return lossy(path.native()); }

}  // namespace corvane_engine::utf8
