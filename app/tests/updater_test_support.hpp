// What the updater's tests build: an Orvek.app bundle signed with a test key
// pair, gzip-compressed tar archives made by python3's tarfile
// (updater/make_tar.py), and a feed that matches an archive.
#pragma once

#include <sodium.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "corvane/updater/bundle_signature.hpp"
#include "qarn_core/importer/hash.hpp"
#include "qarn_core/update/feed.hpp"
#include "spoken_audio.hpp"
#include "test_paths.hpp"

namespace updater_test {

namespace fs = std::filesystem;

// An Ed25519 key pair made from a fixed seed, so every run signs alike.
struct TestSigner {
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};

  explicit TestSigner(unsigned char seed_byte) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium did not start");
    std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
    seed.fill(seed_byte);
    crypto_sign_seed_keypair(public_key.data(), secret_key.data(), seed.data());
  }
  std::string public_hex() const {
    std::string hex(public_key.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), public_key.data(), public_key.size());
    hex.pop_back();
    return hex;
  }
};

inline void write_text(const fs::path& path, const std::string& text, fs::perms mode = fs::perms(0644)) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, mode);
}

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string info_plist(const std::string& version, const std::string& identifier = "com.tallowby.corvane") {
  return fmt::format(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key><string>{}</string>
  <key>CFBundleShortVersionString</key><string>{}</string>
  <key>CFBundleExecutable</key><string>corvane</string>
</dict>
</plist>
)",
                     identifier, version);
}

// `folder`/Orvek.app with Info.plist, the two programs and a framework link.
inline fs::path make_bundle(const fs::path& folder, const std::string& version) {
  const auto app = folder / "Orvek.app";
  write_text(app / "Contents/Info.plist", info_plist(version));
  write_text(app / "Contents/MacOS/corvane", "#!/bin/sh\necho corvane\n", fs::perms(0755));
  write_text(app / "Contents/MacOS/corvane-engine", "the engine program", fs::perms(0755));
  write_text(app / "Contents/Frameworks/A.framework/Versions/A/lib", "a library", fs::perms(0644));
  fs::create_directory_symlink("Versions/A", app / "Contents/Frameworks/A.framework/Current");
  return app;
}

// Writes the manifest and its signature into the bundle's signature folder.
inline void sign_bundle(const fs::path& app, const TestSigner& signer) {
  auto manifest = corvane::updater::mac::bundle_manifest(app);
  if (!manifest) throw std::runtime_error(manifest.error().text);
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(manifest->data()),
                       manifest->size(), signer.secret_key.data());
  std::string signature_hex(signature.size() * 2 + 1, '\0');
  sodium_bin2hex(signature_hex.data(), signature_hex.size(), signature.data(), signature.size());
  signature_hex.pop_back();
  const auto folder = app / corvane::updater::mac::kSignatureFolder;
  write_text(folder / corvane::updater::mac::kManifestFile, *manifest);
  write_text(folder / corvane::updater::mac::kSignatureFile, signer.public_hex() + " " + signature_hex + "\n");
}

// Each .tar.gz of `archives` (path → entries, see updater/make_tar.py), in
// one run of python3.
inline void make_tars(const std::map<fs::path, nlohmann::json>& archives) {
  if (archives.empty()) return;
  nlohmann::json listing = nlohmann::json::object();
  for (const auto& [path, entries] : archives) listing[path.string()] = entries;
  const auto listing_path = archives.begin()->first.string() + ".json";
  write_text(listing_path, listing.dump());
  auto made = qarn_test::run_shell(
      fmt::format("python3 {} {}", qarn_test::shell_quoted(qarn_test::source_dir() / "app/tests/updater/make_tar.py"),
                  qarn_test::shell_quoted(listing_path)));
  fs::remove(listing_path);
  if (!made) throw std::runtime_error(made.error());
}

inline void make_tar(const fs::path& out, const nlohmann::json& entries) { make_tars({{out, entries}}); }

// The feed of an archive: its name, digest and size, for `version`.
inline qarn_core::update::Feed feed_for(const fs::path& archive, const std::string& version) {
  const auto bytes = read_text(archive);
  qarn_core::update::Feed feed;
  feed.file = archive.filename().string();
  feed.sha256 = qarn_core::importer::sha_hex(bytes);
  feed.version = *qarn_core::update::parse_plain_version(version);
  feed.size = bytes.size();
  return feed;
}

}  // namespace updater_test
