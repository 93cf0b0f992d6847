// Whether a folder holds a genuine Orvek of the expected version: its
// signature first, then what its Info.plist says. Every text here is a clause
// that the updater puts into its own sentences.
#include <plist/plist.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include <fmt/format.h>

#include "corvane/updater/bundle_signature.hpp"
#include "corvane/updater/mac.hpp"
#include "corvane/updater/update_site.hpp"
#include "updater/read_limited.hpp"

namespace corvane::updater::mac {
namespace {

constexpr std::size_t kInfoPlistLimit = 1048576;
constexpr std::string_view kInfoPlistUnreadable = "its Info.plist could not be read";
constexpr std::string_view kNoUsableProgram = "its Info.plist names no usable program";

using PlistOwner = std::unique_ptr<void, decltype(&plist_free)>;

std::filesystem::path info_plist_of(const std::filesystem::path& bundle) { return bundle / "Contents" / "Info.plist"; }
std::filesystem::path program_folder_of(const std::filesystem::path& bundle) { return bundle / "Contents" / "MacOS"; }

bool is_usable_program_name(std::string_view name) {
  if (name.empty() || name.size() > 255 || name.front() == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
  });
}

}  // namespace

std::optional<std::vector<std::optional<std::string>>> plist_strings(std::string_view bytes,
                                                                     const std::vector<std::string>& keys) {
  if (bytes.empty() || bytes.size() > UINT32_MAX) return std::nullopt;
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
  PlistOwner owner(root, plist_free);
  if (root == nullptr || plist_get_node_type(root) != PLIST_DICT) return std::nullopt;
  std::vector<std::optional<std::string>> values;
  for (const auto& key : keys) {
    plist_t item = plist_dict_get_item(root, key.c_str());
    std::uint64_t length = 0;
    const char* text =
        item != nullptr && plist_get_node_type(item) == PLIST_STRING ? plist_get_string_ptr(item, &length) : nullptr;
    values.push_back(text != nullptr ? std::optional<std::string>(std::string(text, length)) : std::nullopt);
  }
  return values;
}

qarn_support::Result<void, Fault> check_bundle(const std::filesystem::path& bundle, const check::Version& expected) {
  return check_bundle(bundle, expected, site::signing_key());
}

qarn_support::Result<void, Fault> check_bundle(const std::filesystem::path& bundle, const check::Version& expected,
                                               std::string_view signing_key) {
  struct stat info {};
  if (::lstat(bundle.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return std::unexpected(Fault::trouble("the update has no Orvek.app folder"));
  auto key = parse_signing_key(signing_key);
  if (!key)
    return std::unexpected(Fault::trouble(fmt::format("the signature rule could not be read ({})", key.error())));
  QARN_CHECK(check_signature(bundle, *key));

  auto plist = read_limited(info_plist_of(bundle), {.limit = kInfoPlistLimit});
  auto strings = plist
                     ? plist_strings(*plist, {"CFBundleIdentifier", "CFBundleShortVersionString", "CFBundleExecutable"})
                     : std::nullopt;
  if (!strings) return std::unexpected(Fault::trouble(std::string(kInfoPlistUnreadable)));
  const auto& identifier = (*strings)[0];
  const auto& version = (*strings)[1];
  const auto& program = (*strings)[2];
  if (identifier != kBundleIdentifier)
    return std::unexpected(
        Fault::reject(fmt::format("it is a different app ({})", identifier.value_or("no bundle identifier"))));
  const auto expected_text = qarn_core::update::to_text(expected);
  if (version != expected_text)
    return std::unexpected(
        Fault::reject(fmt::format("it says it is version {}, not {}", version.value_or("(none)"), expected_text)));
  if (!program || !is_usable_program_name(*program))
    return std::unexpected(Fault::reject(std::string(kNoUsableProgram)));

  std::error_code error;
  const auto status = std::filesystem::symlink_status(program_folder_of(bundle) / *program, error);
  if (error && error != std::errc::no_such_file_or_directory)
    return std::unexpected(
        Fault::trouble(fmt::format("its program {} could not be read ({})", *program, error.message())));
  if (error || status.type() != std::filesystem::file_type::regular)
    return std::unexpected(Fault::reject(fmt::format("its program {} is missing", *program)));
  return {};
}

qarn_support::Result<std::filesystem::path, std::string> bundle_program(const std::filesystem::path& bundle) {
  auto plist = read_limited(info_plist_of(bundle), {.follow_link = true, .limit = kInfoPlistLimit});
  auto strings = plist ? plist_strings(*plist, {"CFBundleExecutable"}) : std::nullopt;
  if (!strings || !(*strings)[0]) return std::unexpected(std::string(kInfoPlistUnreadable));
  const auto& program = *(*strings)[0];
  if (!is_usable_program_name(program)) return std::unexpected(std::string(kNoUsableProgram));
  const auto path = program_folder_of(bundle) / program;
  std::error_code error;
  if (std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::regular || error)
    return std::unexpected(fmt::format("its program {} is missing", program));
  return path;
}

}  // namespace corvane::updater::mac
