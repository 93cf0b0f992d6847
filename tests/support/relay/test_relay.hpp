// A relay for tests: the client-visible protocol under "/v1/" (capabilities,
// the op log with "head", "limit" and long polls, devices, hand-off leases,
// invites, recording parts) served on 127.0.0.1 only, over TLS with a
// certificate the relay makes in its folder, or as plain http, which the
// client's address rule allows for this computer. It keeps a log of every
// request and takes injected faults: replies of a chosen status or size,
// delays, forced page sizes, and tampered, repeated, reordered or cut pull
// entries. cpp-httplib stays inside test_relay.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace qarn_test {

// One request as the relay received it.
struct RelayRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::optional<std::string> content_type;
  std::optional<std::string> authorization;  // the whole header
  std::string body;
  int remote_port = 0;  // the client's end of the connection it came on
};

// A reply of the test's choosing for the next `times` requests whose method
// matches (empty: any) and whose path begins with `path_prefix`. With a
// status the relay answers `body` instead of serving the request; without
// one it serves it after the delay.
struct RelayFault {
  std::string method;
  std::string path_prefix;
  int times = 1;
  std::chrono::milliseconds delay{0};
  // The first `together` requests of the fault are held until all of them
  // have come, so they are known to be in flight at once.
  std::size_t together = 0;
  std::optional<int> status;
  std::string body;
  std::string content_type = "application/json";
  bool chunked = false;  // sent without announcing its length
};

// Damage done to every pull page until reset.
struct PageFaults {
  std::optional<std::size_t> page_size;  // at most this many entries a page
  bool tamper = false;                   // the first entry's blob altered
  bool repeat = false;                   // every entry sent twice
  bool reorder = false;                  // entries in reverse order
  bool cut = false;                      // the last entry left out
};

struct RelayDevice {
  std::string id;
  std::string token;
};

struct RelayEntry {
  std::int64_t seq = 0;
  std::string op_id;
  std::string device;
  std::string blob;
};

class TestRelay {
 public:
  struct Options {
    bool tls = true;
    // Pulls held open at once: one long poll per device, each connection
    // kept alive beside it.
    std::size_t devices = 4;
    nlohmann::json capabilities = {{"version", 2},
                                   {"blobs", true},
                                   {"invites", true},
                                   {"long_poll", true},
                                   {"max_blob_bytes", 0},
                                   {"poll_hint_s", 60},
                                   {"max_push_ops", 100},
                                   {"push_hint_bytes", 3145728},
                                   {"max_part_bytes", 8389632}};
    // The longest wait a pull may ask for.
    std::chrono::seconds max_wait{30};
  };

  // Starts serving on a free port of 127.0.0.1; the certificate goes into `dir`.
  static std::expected<std::unique_ptr<TestRelay>, std::string> start(const std::filesystem::path& dir,
                                                                      Options options);
  static std::expected<std::unique_ptr<TestRelay>, std::string> start(const std::filesystem::path& dir) {
    return start(dir, Options{});
  }
  // Plain http, for clients that are not given the test certificate (the
  // real programs among them).
  static std::expected<std::unique_ptr<TestRelay>, std::string> start_plain(const std::filesystem::path& dir) {
    Options options;
    options.tls = false;
    return start(dir, std::move(options));
  }
  ~TestRelay();
  TestRelay(const TestRelay&) = delete;
  TestRelay& operator=(const TestRelay&) = delete;

  // Wakes held pulls and stops serving; the destructor does it too.
  void stop();

  std::string url() const;  // "https://127.0.0.1:PORT" (or http)
  int port() const;
  // The certificate a client trusts (TLS mode).
  const std::filesystem::path& ca_file() const;

  RelayDevice add_device(const std::string& name);
  std::vector<RelayRequest> requests() const;
  void clear_requests();
  void fail(RelayFault fault);
  void damage_pages(PageFaults faults);
  std::vector<RelayEntry> log() const;

  class Impl;

 private:
  explicit TestRelay(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qarn_test
