// A hosted sync service for tests: what a device of the hosted method sees
// of the service, on 127.0.0.1 only, over TLS with a certificate made in its
// folder, or as plain http for runs of the real program (ORVEK_SYNC_URL).
// Every request needs one of the accepted account tokens as bearer. It
// serves:
// - device registration, "POST /v1/devices" {"name", "public_key"}, with the
//   "proof_needed" challenge when asked to (the proof is checked with this
//   service's own X25519 key), answered with "device_id" and the key state
//   "key"; the device list and device removal. A registration binds the
//   account token it came with to the device: "mine" below is that device;
// - the key routes: "GET /v1/keys/mine" (the key state: "state" is "create"
//   while the account has no key, "held" once this device confirmed it,
//   "ready" with "sealed" when a hand-over waits for it, else "waiting";
//   "recovery" tells whether a recovery record exists), "POST /v1/keys/mine"
//   {"key_id"} (200, or 409 "no_key_yet" or "wrong_key"), "PUT
//   /v1/keys/recovery" {"key_id", "sealed"} (the account's key made; 409
//   "not_creator" once another key was made), "GET /v1/keys/recovery"
//   ({"sealed"}, or 404 "no_recovery"), "GET /v1/keys/pending" (devices
//   waiting for the key) and "POST /v1/keys/{id}" {"public_key", "sealed"}
//   (a hand-over sealed to a waiting device: 404 unknown, 409
//   "already_has_key" or "key_changed");
// - every other "/v1/" request (capabilities, the op log, leases, invites,
//   recording parts) through an inner test relay, pull replies marked with
//   "keys_pending" while a device waits.
// Refusals of any code are injected with `fail`. cpp-httplib stays inside
// test_hosted.cpp.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "relay/test_relay.hpp"

namespace qarn_test {

// One device of the account as the service keeps it.
struct HostedDevice {
  std::string id;
  std::string name;
  std::string public_key;  // standard Base64, as registered
  std::optional<std::string> sealed;  // the hand-over waiting for it
  bool has_key = false;               // holds the sync key: not waiting
  std::string token;                  // the account token bound to it, if any
};

class TestHosted {
 public:
  struct Options {
    bool tls = true;
    // Accepted as bearer; more can be added with `accept`.
    std::string account_token = "account-token-of-the-test";
    // Registrations answered with "proof_needed" before one is taken (each
    // proof is checked; a wrong one is asked again).
    int proofs_asked = 0;
    // What "GET /v1/capabilities" answers; the test relay's own when none.
    std::optional<nlohmann::json> capabilities;
  };

  static std::expected<std::unique_ptr<TestHosted>, std::string> start(const std::filesystem::path& dir,
                                                                       Options options);
  static std::expected<std::unique_ptr<TestHosted>, std::string> start(const std::filesystem::path& dir) {
    return start(dir, Options{});
  }
  // Plain http, for clients that are not given the test certificate.
  static std::expected<std::unique_ptr<TestHosted>, std::string> start_plain(const std::filesystem::path& dir) {
    Options options;
    options.tls = false;
    return start(dir, std::move(options));
  }
  ~TestHosted();
  TestHosted(const TestHosted&) = delete;
  TestHosted& operator=(const TestHosted&) = delete;

  void stop();
  std::string url() const;
  const std::filesystem::path& ca_file() const;
  const std::string& account_token() const;
  void accept(std::string token);
  // Tokens no longer accepted: the service answers 401 "signed_out".
  void refuse_tokens();

  // A device of the account; `waiting` devices are listed as pending.
  void add_device(HostedDevice device);
  std::vector<HostedDevice> devices() const;
  // The service forgets the device (a reset); registering the same public
  // key again gives back the same id unless `new_ids` is set.
  void forget_device(const std::string& id, bool new_ids = false);
  void set_proofs_asked(int proofs);
  // Proofs that did not check out.
  int bad_proofs() const;

  // The account's sealed recovery record and its key id, once made.
  std::optional<std::string> recovery_record() const;
  std::optional<std::string> key_id() const;
  void set_account_key(std::string key_id, std::string recovery_record);

  // The service's own request log and injected replies (checked before any
  // route, relay routes included).
  std::vector<RelayRequest> requests() const;
  void clear_requests();
  void fail(RelayFault fault);
  // The relay behind the op log, its requests and faults.
  TestRelay& relay();

  class Impl;

 private:
  explicit TestHosted(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qarn_test
