// Files only this user may read: the key files and the sealed secrets. Shared
// by the key store and the secrets store so both create their folders, name
// their temporary files and read their files the same careful way; they
// write them with the support library's file writing and
// qarn_support::kPrivateFileMode.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "qarn_core/library/error.hpp"

namespace qarn_core::private_file {

// Creates `folder` and any missing parents with permission bits 0700. An
// existing folder is left as it is.
Result<void> create_folders(const std::filesystem::path& folder);

// folder/.<stem>.<new ULID>.tmp: a name no other writer will pick, hidden so
// that listings of the folder skip it.
std::filesystem::path temp_path(const std::filesystem::path& folder, std::string_view stem);

// Reads up to `limit` bytes (or to the end) from an open descriptor.
Result<std::vector<std::uint8_t>> read_up_to(int fd, std::size_t limit);

// Fills `out` from the operating system's random source.
void random_fill(std::span<std::uint8_t> out);

// The current errno as an error code.
std::error_code last_errno();

}  // namespace qarn_core::private_file
