#include "hosted/test_hosted.hpp"

#include <fmt/core.h>
#include <httplib.h>
#include <sodium.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "loopback_cert.hpp"
#include "relay/request_log.hpp"

namespace qarn_test {
namespace {

using json = nlohmann::json;

// The device proof as the service checks it: HMAC-SHA-256 under the X25519
// secret shared with the device, over the label, the challenge and the
// public key text, each on a line of its own.
constexpr std::string_view kDeviceProofLabel = "orvek-cloud-device-proof-1";
constexpr std::string_view kUnusablePublicKey = "public_key is not a usable X25519 public key";

std::string hosted_random_text(std::size_t n) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string out(n, ' ');
  for (auto& c : out) c = kAlphabet[rng() % 64];
  return out;
}

std::string to_base64(const unsigned char* bytes, std::size_t size) {
  std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating zero
  return out;
}

std::optional<std::array<unsigned char, 32>> public_key_of(const std::string& text) {
  std::array<unsigned char, 32> key{};
  std::size_t length = 0;
  if (text.size() > 64 || sodium_base642bin(key.data(), key.size(), text.data(), text.size(), nullptr, &length,
                                            nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length != key.size())
    return std::nullopt;
  return key;
}

void hosted_reply(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void hosted_refusal(httplib::Response& res, int status, std::string_view error, std::string_view code = {}) {
  json body = {{"error", error}};
  if (!code.empty()) body["code"] = code;
  hosted_reply(res, status, body);
}

}  // namespace

class TestHosted::Impl {
 public:
  explicit Impl(Options options) : options_(std::move(options)) {
    tokens_.push_back(options_.account_token);
    crypto_box_keypair(server_public_.data(), server_secret_.data());
  }

  std::expected<void, std::string> start(const std::filesystem::path& dir) {
    if (sodium_init() < 0) return std::unexpected("libsodium could not start");
    TestRelay::Options inner;
    inner.tls = false;
    inner.devices = 8;
    if (options_.capabilities) inner.capabilities = *options_.capabilities;
    auto relay = TestRelay::start(dir, inner);
    if (!relay) return std::unexpected(relay.error());
    relay_ = std::move(*relay);
    relay_token_ = relay_->add_device("hosted").token;
    if (options_.tls) {
      auto cert = make_loopback_cert(dir);
      if (!cert) return std::unexpected(cert.error());
      ca_file_ = cert->cert;
      server_ = std::make_unique<httplib::SSLServer>(cert->cert.c_str(), cert->key.c_str());
    } else {
      server_ = std::make_unique<httplib::Server>();
    }
    if (!server_->is_valid()) return std::unexpected("the hosted service could not be set up");
    server_->new_task_queue = [] { return new httplib::ThreadPool(24); };
    route();
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return std::unexpected("the hosted service could not bind a port on 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return {};
  }

  void stop() {
    // The relay first: a pull waiting there would otherwise hold this
    // service's handler, and its stop, for the whole long poll.
    if (relay_) relay_->stop();
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
  }

  Options options_;
  int port_ = 0;
  std::filesystem::path ca_file_;
  mutable std::mutex mutex_;
  std::vector<std::string> tokens_;
  std::vector<RelayRequest> requests_;
  std::vector<RelayFault> faults_;
  std::vector<HostedDevice> devices_;
  // Ids by public key, kept across a reset unless new ids are asked for.
  std::map<std::string, std::string> ids_by_key_;
  std::optional<std::string> recovery_;
  std::optional<std::string> key_id_;
  int bad_proofs_ = 0;
  std::unique_ptr<TestRelay> relay_;

 private:
  // Logs every request, answers an injected fault, and refuses a request
  // without an accepted account token; then serves it. Requests reach
  // here with their bodies read, so a faulted request never leaves unread
  // bytes on a kept-alive connection.
  template <class F>
  httplib::Server::Handler guarded(F serve) {
    return [this, serve](const httplib::Request& req, httplib::Response& res) {
      if (!faulted_or_refused(req, res)) serve(req, res);
    };
  }

  bool faulted_or_refused(const httplib::Request& req, httplib::Response& res) {
    std::optional<RelayFault> fault;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(logged_request(req));
      fault = take_fault(faults_, req);
      if (!fault || !fault->status) {
        const std::string auth = req.get_header_value("Authorization");
        const bool known = auth.starts_with("Bearer ") &&
                           std::find(tokens_.begin(), tokens_.end(), auth.substr(7)) != tokens_.end();
        if (!known) {
          hosted_refusal(res, 401, "sign in again", "signed_out");
          return true;
        }
      }
    }
    if (fault && fault->delay.count() > 0) std::this_thread::sleep_for(fault->delay);
    if (!fault || !fault->status) return false;
    res.status = *fault->status;
    res.set_content(fault->body, fault->content_type);
    return true;
  }

  void route() {
    server_->Post("/v1/devices", guarded([this](const auto& req, auto& res) { register_device(req, res); }));
    server_->Get("/v1/devices", guarded([this](const auto&, auto& res) {
      std::lock_guard lock(mutex_);
      json list = json::array();
      for (const auto& d : devices_) list.push_back({{"device_id", d.id}, {"name", d.name}});
      hosted_reply(res, 200, {{"devices", list}});
    }));
    server_->Delete(R"(/v1/devices/([^/]+))", guarded([this](const auto& req, auto& res) {
      std::lock_guard lock(mutex_);
      if (std::erase_if(devices_, [&](const HostedDevice& d) { return d.id == req.matches[1]; }) == 0)
        return hosted_refusal(res, 404, "no such device");
      hosted_reply(res, 200, json::object());
    }));
    server_->Get("/v1/keys/pending", guarded([this](const auto&, auto& res) {
      std::lock_guard lock(mutex_);
      json list = json::array();
      for (const auto& d : devices_)
        if (!d.has_key && !d.sealed) list.push_back({{"device_id", d.id}, {"public_key", d.public_key}});
      hosted_reply(res, 200, {{"devices", list}});
    }));
    server_->Get("/v1/keys/mine", guarded([this](const auto& req, auto& res) {
      std::lock_guard lock(mutex_);
      auto* device = device_of(req);
      if (device == nullptr) return hosted_refusal(res, 403, "no such device", "no_device");
      hosted_reply(res, 200, key_state(*device));
    }));
    server_->Post("/v1/keys/mine", guarded([this](const auto& req, auto& res) { confirm_key(req, res); }));
    server_->Get("/v1/keys/recovery", guarded([this](const auto&, auto& res) {
      std::lock_guard lock(mutex_);
      if (!recovery_) return hosted_refusal(res, 404, "no recovery record", "no_recovery");
      hosted_reply(res, 200, {{"sealed", *recovery_}});
    }));
    server_->Put("/v1/keys/recovery", guarded([this](const auto& req, auto& res) { make_key(req, res); }));
    server_->Post(R"(/v1/keys/([^/]+))", guarded([this](const auto& req, auto& res) { hand_over(req, res); }));
    // The rest is the relay's; paths it does not know it answers 404.
    auto forward = guarded([this](const httplib::Request& req, httplib::Response& res) { forward_to_relay(req, res); });
    server_->Get(".*", forward);
    server_->Post(".*", forward);
    server_->Put(".*", forward);
    server_->Patch(".*", forward);
    server_->Delete(".*", forward);
  }

  std::string new_challenge() {
    return fmt::format("{}.{}", ++challenges_, hosted_random_text(22));
  }

  bool proof_holds(const std::string& public_text, const std::string& challenge, const std::string& proof) {
    const auto device = public_key_of(public_text);
    if (!device) return false;
    std::array<unsigned char, 32> shared{};
    if (crypto_scalarmult(shared.data(), server_secret_.data(), device->data()) != 0) return false;
    const std::string message = fmt::format("{}\n{}\n{}", kDeviceProofLabel, challenge, public_text);
    std::array<unsigned char, crypto_auth_hmacsha256_BYTES> mac{};
    crypto_auth_hmacsha256(mac.data(), reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                           shared.data());
    return to_base64(mac.data(), mac.size()) == proof;
  }

  void register_device(const httplib::Request& req, httplib::Response& res) {
    const json body = json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("name") || !body["name"].is_string() || !body.contains("public_key") ||
        !body["public_key"].is_string())
      return hosted_refusal(res, 400, "name and public_key are needed");
    const auto public_text = body["public_key"].get<std::string>();
    if (!public_key_of(public_text)) return hosted_refusal(res, 400, kUnusablePublicKey);
    std::lock_guard lock(mutex_);
    const bool with_proof = body.contains("proof");
    const bool proved = with_proof && body["proof"].is_string() && body.contains("challenge") &&
                        body["challenge"].is_string() &&
                        proof_holds(public_text, body["challenge"].get<std::string>(), body["proof"].get<std::string>());
    // A wrong proof is asked for again; a registration without one only
    // while the test wants proofs.
    if (with_proof && !proved) ++bad_proofs_;
    if ((with_proof && !proved) || (!with_proof && proofs_asked_so_far_ < options_.proofs_asked)) {
      ++proofs_asked_so_far_;
      return hosted_reply(res, 409, {{"code", "proof_needed"},
                                     {"error", "prove the key"},
                                     {"challenge", new_challenge()},
                                     {"server_public", to_base64(server_public_.data(), server_public_.size())}});
    }
    proofs_asked_so_far_ = 0;
    auto& id = ids_by_key_[public_text];
    if (id.empty()) id = "dev-" + hosted_random_text(12);
    auto known = std::find_if(devices_.begin(), devices_.end(), [&](const HostedDevice& d) { return d.id == id; });
    if (known == devices_.end()) {
      devices_.push_back({.id = id, .name = body["name"].get<std::string>(), .public_key = public_text});
      known = std::prev(devices_.end());
    }
    // The token now speaks for this device alone.
    const std::string token = req.get_header_value("Authorization").substr(7);
    for (auto& d : devices_)
      if (d.token == token) d.token.clear();
    known->token = token;
    hosted_reply(res, 200, {{"device_id", id}, {"key", key_state(*known)}});
  }

  // The device the request's account token was bound to by its registration.
  HostedDevice* device_of(const httplib::Request& req) {
    const std::string token = req.get_header_value("Authorization").substr(7);
    auto it = std::find_if(devices_.begin(), devices_.end(),
                           [&](const HostedDevice& d) { return !d.token.empty() && d.token == token; });
    return it == devices_.end() ? nullptr : &*it;
  }

  json key_state(const HostedDevice& device) const {
    json state = {{"recovery", recovery_.has_value()}};
    if (!key_id_)
      state["state"] = "create";
    else if (device.has_key)
      state["state"] = "held";
    else if (device.sealed)
      state.update({{"state", "ready"}, {"sealed", *device.sealed}});
    else
      state["state"] = "waiting";
    return state;
  }

  static std::optional<std::string> text_member(const json& body, const char* name) {
    if (!body.is_object() || !body.contains(name) || !body[name].is_string()) return std::nullopt;
    return body[name].get<std::string>();
  }

  void confirm_key(const httplib::Request& req, httplib::Response& res) {
    const auto key_id = text_member(json::parse(req.body, nullptr, false), "key_id");
    if (!key_id) return hosted_refusal(res, 400, "key_id is missing");
    std::lock_guard lock(mutex_);
    auto* device = device_of(req);
    if (device == nullptr) return hosted_refusal(res, 403, "no such device", "no_device");
    if (!key_id_) return hosted_refusal(res, 409, "the account has no key yet", "no_key_yet");
    if (*key_id_ != *key_id) return hosted_refusal(res, 409, "that is not the account's key", "wrong_key");
    device->has_key = true;
    device->sealed.reset();
    hosted_reply(res, 200, json::object());
  }

  void make_key(const httplib::Request& req, httplib::Response& res) {
    const json body = json::parse(req.body, nullptr, false);
    const auto key_id = text_member(body, "key_id");
    const auto sealed = text_member(body, "sealed");
    if (!key_id || !sealed) return hosted_refusal(res, 400, "key_id and sealed are needed");
    std::lock_guard lock(mutex_);
    auto* device = device_of(req);
    if (device == nullptr) return hosted_refusal(res, 403, "no such device", "no_device");
    if (key_id_ && *key_id_ != *key_id)
      return hosted_refusal(res, 409, "another device made the key", "not_creator");
    key_id_ = *key_id;
    recovery_ = *sealed;
    device->has_key = true;
    hosted_reply(res, 200, json::object());
  }

  void hand_over(const httplib::Request& req, httplib::Response& res) {
    const json body = json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("public_key") || !body["public_key"].is_string() ||
        !body.contains("sealed") || !body["sealed"].is_string())
      return hosted_refusal(res, 400, "public_key and sealed are needed");
    std::lock_guard lock(mutex_);
    auto it = std::find_if(devices_.begin(), devices_.end(),
                           [&](const HostedDevice& d) { return d.id == req.matches[1]; });
    if (it == devices_.end()) return hosted_refusal(res, 404, "no such device");
    if (it->has_key || it->sealed) return hosted_refusal(res, 409, "the device has its key", "already_has_key");
    if (it->public_key != body["public_key"].get<std::string>())
      return hosted_refusal(res, 409, "the device's key changed", "key_changed");
    it->sealed = body["sealed"].get<std::string>();
    hosted_reply(res, 200, json::object());
  }

  void forward_to_relay(const httplib::Request& req, httplib::Response& res) {
    httplib::Client client("127.0.0.1", relay_->port());
    client.set_read_timeout(std::chrono::seconds(90));
    httplib::Headers headers = {{"Authorization", "Bearer " + relay_token_}};
    const std::string type = req.has_header("Content-Type") ? req.get_header_value("Content-Type") : "";
    auto send = [&]() -> httplib::Result {
      if (req.method == "GET") return client.Get(req.target, headers);
      if (req.method == "POST") return client.Post(req.target, headers, req.body, type);
      if (req.method == "PUT") return client.Put(req.target, headers, req.body, type);
      if (req.method == "PATCH") return client.Patch(req.target, headers, req.body, type);
      return client.Delete(req.target, headers, req.body, type);
    };
    auto answer = send();
    if (!answer) return hosted_refusal(res, 502, "the relay did not answer");
    res.status = answer->status;
    std::string body = answer->body;
    if (req.method == "GET" && req.path == "/v1/ops" && answer->status == 200) {
      json page = json::parse(body, nullptr, false);
      std::lock_guard lock(mutex_);
      const bool waiting = std::any_of(devices_.begin(), devices_.end(),
                                       [](const HostedDevice& d) { return !d.has_key && !d.sealed; });
      if (page.is_object() && waiting) {
        page["keys_pending"] = true;
        body = page.dump();
      }
    }
    res.set_content(body, answer->get_header_value("Content-Type"));
  }

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::string relay_token_;
  std::array<unsigned char, crypto_box_PUBLICKEYBYTES> server_public_{};
  std::array<unsigned char, crypto_box_SECRETKEYBYTES> server_secret_{};
  std::uint64_t challenges_ = 0;
  int proofs_asked_so_far_ = 0;
};

std::expected<std::unique_ptr<TestHosted>, std::string> TestHosted::start(const std::filesystem::path& dir,
                                                                          Options options) {
  auto impl = std::make_unique<Impl>(std::move(options));
  if (auto started = impl->start(dir); !started) return std::unexpected(started.error());
  return std::unique_ptr<TestHosted>(new TestHosted(std::move(impl)));
}

TestHosted::TestHosted(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TestHosted::~TestHosted() { stop(); }
void TestHosted::stop() { impl_->stop(); }
std::string TestHosted::url() const {
  return fmt::format("{}://127.0.0.1:{}", impl_->options_.tls ? "https" : "http", impl_->port_);
}
const std::filesystem::path& TestHosted::ca_file() const { return impl_->ca_file_; }
const std::string& TestHosted::account_token() const { return impl_->options_.account_token; }

void TestHosted::accept(std::string token) {
  std::lock_guard lock(impl_->mutex_);
  impl_->tokens_.push_back(std::move(token));
}

void TestHosted::refuse_tokens() {
  std::lock_guard lock(impl_->mutex_);
  impl_->tokens_.clear();
}

void TestHosted::add_device(HostedDevice device) {
  std::lock_guard lock(impl_->mutex_);
  impl_->ids_by_key_[device.public_key] = device.id;
  impl_->devices_.push_back(std::move(device));
}

std::vector<HostedDevice> TestHosted::devices() const {
  std::lock_guard lock(impl_->mutex_);
  return impl_->devices_;
}

void TestHosted::forget_device(const std::string& id, bool new_ids) {
  std::lock_guard lock(impl_->mutex_);
  std::erase_if(impl_->devices_, [&](const HostedDevice& d) { return d.id == id; });
  if (new_ids) std::erase_if(impl_->ids_by_key_, [&](const auto& known) { return known.second == id; });
}

void TestHosted::set_proofs_asked(int proofs) {
  std::lock_guard lock(impl_->mutex_);
  impl_->options_.proofs_asked = proofs;
}

int TestHosted::bad_proofs() const {
  std::lock_guard lock(impl_->mutex_);
  return impl_->bad_proofs_;
}

std::optional<std::string> TestHosted::recovery_record() const {
  std::lock_guard lock(impl_->mutex_);
  return impl_->recovery_;
}

std::optional<std::string> TestHosted::key_id() const {
  std::lock_guard lock(impl_->mutex_);
  return impl_->key_id_;
}

void TestHosted::set_account_key(std::string key_id, std::string recovery_record) {
  std::lock_guard lock(impl_->mutex_);
  impl_->key_id_ = std::move(key_id);
  impl_->recovery_ = std::move(recovery_record);
}

std::vector<RelayRequest> TestHosted::requests() const {
  std::lock_guard lock(impl_->mutex_);
  return impl_->requests_;
}

void TestHosted::clear_requests() {
  std::lock_guard lock(impl_->mutex_);
  impl_->requests_.clear();
}

void TestHosted::fail(RelayFault fault) {
  std::lock_guard lock(impl_->mutex_);
  impl_->faults_.push_back(std::move(fault));
}

TestRelay& TestHosted::relay() { return *impl_->relay_; }

}  // namespace qarn_test
