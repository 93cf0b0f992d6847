// Making a model present in the models folder: download over HTTPS, check
// its size and SHA-256 while it streams to disk, unpack it into a staging
// folder and move that into place under a completeness marker. An exclusive
// lock on "{id}.lock" keeps engine processes that share the folder from
// installing one model twice.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "corvane_engine/failure.hpp"
#include "corvane_engine/models/manifest.hpp"
#include "qarn_engine_proto/model_files.hpp"

namespace corvane_engine::models {

// Where a fetcher writes the bytes it receives.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes the bytes; gives how many were taken (0 only for an empty span).
  virtual Outcome<std::size_t> write(std::span<const std::uint8_t> bytes) = 0;
  // True once the sink has seen more than the expected size: a fetcher stops
  // reading then, so a bad server cannot fill the disk.
  virtual bool full() const { return false; }
};

// Writes the whole resource at `url` into the sink.
using Fetcher = std::function<Outcome<>(const std::string& url, ByteSink& sink)>;

// The model's progress file, written at most once per 1% of the download or
// per 250 ms of slow progress.
class ProgressFile {
 public:
  using Clock = std::chrono::steady_clock;
  ProgressFile(std::filesystem::path models_dir, std::string id, std::uint64_t total);
  // Writes `bytes` capped at the total; a failure to write is ignored.
  void write(std::uint64_t bytes);
  // Applies the throttle for a new byte count.
  void on_bytes(std::uint64_t bytes);

 private:
  std::filesystem::path models_dir_;
  std::string id_;
  std::uint64_t total_;
  std::uint64_t step_;
  std::uint64_t last_ = 0;
  Clock::time_point last_time_;
};

// True when `<model_dir>/.ok` holds the expected digest; the app reads the
// marker by the same rule.
using qarn_engine_proto::model_files::is_complete;

// Makes the model present with the built-in manifest and the HTTPS fetcher.
Outcome<std::filesystem::path> ensure(std::string_view id, const std::filesystem::path& models_dir);
// The same with a given manifest and fetcher.
Outcome<std::filesystem::path> ensure_from(const Manifest& manifest, std::string_view id,
                                           const std::filesystem::path& models_dir, const Fetcher& fetch);

// A member path as a relative path; a root, ".." or drive prefix fails.
Outcome<std::filesystem::path> safe_relative(const std::string& path);

// Reads everything from `read` (which fills a buffer and gives the count, 0
// at the end) into `dest`, refusing executables by name and PE images by
// their first bytes.
using ReadFn = std::function<Outcome<std::size_t>(std::span<std::uint8_t>)>;
Outcome<> write_member(const ReadFn& read, const std::filesystem::path& dest, const std::string& name);

// Unpacks a verified download into the staging folder.
Outcome<> unpack_file(const Entry& entry, const std::filesystem::path& download,
                      const std::filesystem::path& staging);
Outcome<> unpack_tar_bz2(const Entry& entry, const std::filesystem::path& download,
                         const std::filesystem::path& staging);

// The HTTPS fetcher. `ca_file` replaces the system's trust store (tests
// serve from loopback with a certificate of their own).
Outcome<> download(const std::string& url, ByteSink& sink);
Outcome<> download_with_ca(const std::string& url, ByteSink& sink, const std::filesystem::path& ca_file);

}  // namespace corvane_engine::models
