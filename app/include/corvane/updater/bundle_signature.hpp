// The signature of an app bundle: a manifest of every entry of the bundle
// (its path, type, mode, and the SHA-256 of a file or the target of a link)
// and a detached Ed25519 signature over it, both in Contents/_CodeSignature.
// A bundle is genuine when the signature is by the maker's key and the
// bundle still matches its manifest.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "corvane/updater/mac.hpp"
#include "qarn_support/result.hpp"

namespace corvane::updater::mac {

inline constexpr std::string_view kSignatureFolder = "Contents/_CodeSignature";
// The manifest, exactly as `bundle_manifest` writes it.
inline constexpr std::string_view kManifestFile = "CodeResources";
// One line: the signer's public key and the signature, in hexadecimal,
// separated by a space.
inline constexpr std::string_view kSignatureFile = "CodeSignature";

using SigningKey = std::array<std::uint8_t, 32>;

// The built-in key's 64 hexadecimal digits as a key, or why it cannot be
// one (a clause).
qarn_support::Result<SigningKey, std::string> parse_signing_key(std::string_view hex);

// One line per entry below the bundle folder except the signature folder,
// ordered by path: "{path}\tfile\t{mode, octal}\t{sha256}",
// "{path}\tfolder\t-\t-" or "{path}\tlink\t-\t{target}". Links are never
// followed. A name with a tab or a line break, or an entry that is neither
// a file, a folder nor a link, cannot be described: the fault says the
// bundle was changed.
qarn_support::Result<std::string, Fault> bundle_manifest(const std::filesystem::path& bundle);

// Nothing when the bundle is signed by `key` and unchanged since; else the
// reject "it is not signed", "it is not signed by Brannick as Orvek" or "it
// was changed after it was signed", or trouble when it cannot be read.
qarn_support::Result<void, Fault> check_signature(const std::filesystem::path& bundle, const SigningKey& key);

}  // namespace corvane::updater::mac
