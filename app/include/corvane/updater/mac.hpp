// What happens to a downloaded update archive before it may be installed:
// `stage` verifies it against the feed, unpacks it into its version folder
// without ever writing through a link, removes it and checks the bundle;
// `check_bundle` decides whether a folder holds a genuine Orvek of the
// expected version (its signature and its Info.plist); `bundle_program`
// finds the program a bundle starts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "corvane/updater/check.hpp"
#include "qarn_support/result.hpp"

namespace corvane::updater::mac {

inline constexpr std::string_view kBundleName = "Orvek.app";
inline constexpr std::string_view kBundleIdentifier = "com.tallowby.corvane";

// A failure of unpacking or checking. A reject means the archive or bundle
// itself is bad and never passes; trouble means something on this computer
// went wrong and the next check tries again.
struct Fault {
  enum class Kind { Reject, Trouble };
  Kind kind;
  std::string text;  // a sentence (unpacking) or a clause (bundle checks)

  static Fault reject(std::string text) { return {Kind::Reject, std::move(text)}; }
  static Fault trouble(std::string text) { return {Kind::Trouble, std::move(text)}; }
  // "The update could not be unpacked: {}": a reject when entries of the
  // archive collide with each other, trouble for anything else (a full disk,
  // missing permissions).
  static Fault write(std::error_code error);
};

// The version folder ends holding exactly the checked Orvek.app (Ready), or
// is removed (Trouble, BadArchive). The bundle's signature is checked against
// the signing key built into the program.
check::CheckResult stage(check::Feed feed, const std::filesystem::path& archive, const std::filesystem::path& folder);
// The same against the given signing key (64 hexadecimal digits).
check::CheckResult stage(check::Feed feed, const std::filesystem::path& archive, const std::filesystem::path& folder,
                         std::string_view signing_key);

// Unpacks the gzip-compressed tar archive open at `archive_fd` into `folder`.
qarn_support::Result<void, Fault> unpack(int archive_fd, const std::filesystem::path& folder);

// Nothing when the bundle is signed by the built-in key, unchanged since, and
// says it is the expected version of this app; else why not, as a clause.
qarn_support::Result<void, Fault> check_bundle(const std::filesystem::path& bundle, const check::Version& expected);
qarn_support::Result<void, Fault> check_bundle(const std::filesystem::path& bundle, const check::Version& expected,
                                               std::string_view signing_key);

// For each key, its text value in the dictionary property list (XML or
// binary); none at all when the bytes are not a dictionary property list.
std::optional<std::vector<std::optional<std::string>>> plist_strings(std::string_view bytes,
                                                                     const std::vector<std::string>& keys);

// The path of the bundle's program, as its Info.plist names it.
qarn_support::Result<std::filesystem::path, std::string> bundle_program(const std::filesystem::path& bundle);

}  // namespace corvane::updater::mac
