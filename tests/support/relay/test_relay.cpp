#include "relay/test_relay.hpp"

#include <fmt/core.h>
#include <httplib.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "loopback_cert.hpp"

namespace qarn_test {
namespace {

using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string random_text(std::size_t n) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string out(n, ' ');
  for (auto& c : out) c = kAlphabet[rng() % 64];
  return out;
}

std::optional<std::int64_t> number_of(const std::string& text) {
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void reply_json(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void reply_error(httplib::Response& res, int status, const std::string& error, const std::string& code = "") {
  json body = {{"error", error}};
  if (!code.empty()) body["code"] = code;
  reply_json(res, status, body);
}

struct Lease {
  std::string holder;
  Clock::time_point until;
};

struct Invite {
  std::optional<std::string> sealed;
  Clock::time_point until;
  std::int64_t expires_ms = 0;  // `until` in Unix milliseconds, as reported
};

struct Blob {
  std::map<std::int64_t, std::string> parts;
  bool complete = false;
};

}  // namespace

class TestRelay::Impl {
 public:
  explicit Impl(Options options) : options_(std::move(options)) {}

  std::expected<void, std::string> start(const std::filesystem::path& dir) {
    if (options_.tls) {
      auto cert = make_loopback_cert(dir);
      if (!cert) return std::unexpected(cert.error());
      ca_file_ = cert->cert;
      server_ = std::make_unique<httplib::SSLServer>(cert->cert.c_str(), cert->key.c_str());
    } else {
      server_ = std::make_unique<httplib::Server>();
    }
    if (!server_->is_valid()) return std::unexpected("the relay's server could not be set up");
    const std::size_t threads = 2 * options_.devices + 8;
    server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    route();
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return std::unexpected("the relay could not bind a port on 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return {};
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
  }

  std::string url() const { return fmt::format("{}://127.0.0.1:{}", options_.tls ? "https" : "http", port_); }

  RelayDevice add_device(const std::string& name) {
    std::lock_guard lock(mutex_);
    return add_device_locked(name);
  }

  Options options_;
  int port_ = 0;
  std::filesystem::path ca_file_;
  mutable std::mutex mutex_;
  std::vector<RelayRequest> requests_;
  std::vector<RelayFault> faults_;
  PageFaults page_faults_;
  std::vector<RelayEntry> log_;

 private:
  struct Device {
    std::string id;
    std::string name;
    std::string token;
    std::int64_t last_seen_ms = 0;
  };

  RelayDevice add_device_locked(const std::string& name) {
    Device d{"dev-" + random_text(10), name, random_text(40), 0};
    devices_.push_back(d);
    return {d.id, d.token};
  }

  // The device whose token the request carries, seen now; none when the
  // token is missing or unknown.
  Device* caller(const httplib::Request& req) {
    const std::string auth = req.get_header_value("Authorization");
    if (!auth.starts_with("Bearer ")) return nullptr;
    const std::string token = auth.substr(7);
    for (auto& d : devices_) {
      if (d.token == token) {
        d.last_seen_ms = now_ms();
        return &d;
      }
    }
    return nullptr;
  }

  // Logs the request, then answers it with an injected fault when one
  // matches: true when the fault answered. Delays are waited out here, cut
  // short by `stop`.
  bool logged_or_faulted(const httplib::Request& req, httplib::Response& res) {
    std::optional<RelayFault> fault;
    {
      std::lock_guard lock(mutex_);
      RelayRequest seen{req.method, req.target, std::nullopt, std::nullopt, req.body, req.remote_port};
      if (req.has_header("Content-Type")) seen.content_type = req.get_header_value("Content-Type");
      if (req.has_header("Authorization")) seen.authorization = req.get_header_value("Authorization");
      requests_.push_back(std::move(seen));
      for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if ((it->method.empty() || it->method == req.method) && req.path.starts_with(it->path_prefix)) {
          fault = *it;
          if (--it->times <= 0) faults_.erase(it);
          break;
        }
      }
    }
    if (!fault) return false;
    if (fault->together > 0) {
      std::unique_lock lock(mutex_);
      auto& come = gathered_[fault->path_prefix];
      ++come;
      changed_.notify_all();
      changed_.wait(lock, [&] { return stopping_ || come >= fault->together; });
    }
    if (fault->delay.count() > 0) {
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, fault->delay, [this] { return stopping_; });
    }
    if (!fault->status) return false;
    res.status = *fault->status;
    if (fault->chunked) {
      auto body = std::make_shared<std::string>(std::move(fault->body));
      res.set_chunked_content_provider(fault->content_type, [body](size_t offset, httplib::DataSink& sink) {
        constexpr std::size_t kPiece = 1 << 20;
        if (offset < body->size()) {
          const std::size_t n = std::min(kPiece, body->size() - offset);
          if (!sink.write(body->data() + offset, n)) return false;
        }
        if (offset + kPiece >= body->size()) sink.done();
        return true;
      });
    } else {
      res.set_content(fault->body, fault->content_type);
    }
    return true;
  }

  // A route whose requests are logged and may be faulted; without a known
  // device token (when one is needed) the request is refused.
  template <class F>
  httplib::Server::Handler guarded(bool needs_token, F serve) {
    return [this, needs_token, serve](const httplib::Request& req, httplib::Response& res) {
      if (logged_or_faulted(req, res)) return;
      std::unique_lock lock(mutex_);
      Device* device = caller(req);
      if (needs_token && device == nullptr) return reply_error(res, 401, "unknown device token", "unauthorized");
      serve(req, res, device, lock);
    };
  }

  // Every route but the invite redemption needs a known device token.
  template <class F>
  httplib::Server::Handler authed(F serve) {
    return guarded(true,
                   [serve](const auto& req, auto& res, Device* device, auto& lock) { serve(req, res, *device, lock); });
  }

  void route() {
    server_->Get("/v1/capabilities", authed([this](const auto&, auto& res, Device&, auto&) {
                   reply_json(res, 200, options_.capabilities);
                 }));
    server_->Get("/v1/ops", authed([this](const auto& req, auto& res, Device&, auto& lock) { pull(req, res, lock); }));
    server_->Post("/v1/ops", authed([this](const auto& req, auto& res, Device&, auto&) { push(req, res); }));
    server_->Get("/v1/devices", authed([this](const auto&, auto& res, Device&, auto&) {
                   json list = json::array();
                   for (const auto& d : devices_)
                     list.push_back({{"device_id", d.id}, {"name", d.name}, {"last_seen_ms", d.last_seen_ms}});
                   reply_json(res, 200, {{"devices", list}});
                 }));
    server_->Post("/v1/devices", authed([this](const auto& req, auto& res, Device&, auto&) {
                    const json body = json::parse(req.body, nullptr, false);
                    if (!body.is_object() || !body.contains("name") || !body["name"].is_string())
                      return reply_error(res, 400, "name is missing");
                    auto added = add_device_locked(body["name"].template get<std::string>());
                    reply_json(res, 200, {{"device_id", added.id}, {"token", added.token}});
                  }));
    server_->Patch(R"(/v1/devices/([^/]+))", authed([this](const auto& req, auto& res, Device&, auto&) {
                     const json body = json::parse(req.body, nullptr, false);
                     for (auto& d : devices_) {
                       if (d.id != req.matches[1]) continue;
                       if (!body.is_object() || !body.contains("name") || !body["name"].is_string())
                         return reply_error(res, 400, "name is missing");
                       d.name = body["name"].template get<std::string>();
                       return reply_json(res, 200, json::object());
                     }
                     reply_error(res, 404, "no such device");
                   }));
    server_->Delete(R"(/v1/devices/([^/]+))", authed([this](const auto& req, auto& res, Device&, auto&) {
                      const auto gone =
                          std::erase_if(devices_, [&](const Device& d) { return d.id == req.matches[1]; });
                      if (gone == 0) return reply_error(res, 404, "no such device");
                      res.status = 204;
                    }));
    server_->Post(R"(/v1/leases/([^/]+)/([a-z]+))",
                  authed([this](const auto& req, auto& res, Device& device, auto&) { lease(req, res, device); }));
    route_invites();
    route_blobs();
    // Last: any other path is logged, may be faulted, and is not found.
    auto unknown =
        guarded(false, [](const auto&, auto& res, Device*, auto&) { reply_error(res, 404, "no such path"); });
    server_->Get(".*", unknown);
    server_->Post(".*", unknown);
    server_->Put(".*", unknown);
    server_->Patch(".*", unknown);
    server_->Delete(".*", unknown);
  }

  void pull(const httplib::Request& req, httplib::Response& res, std::unique_lock<std::mutex>& lock) {
    const auto after = number_of(req.get_param_value("after"));
    const auto limit = number_of(req.get_param_value("limit"));
    const auto wait = number_of(req.get_param_value("wait"));
    if (!after || !limit || !wait || *limit < 1 || *wait < 0)
      return reply_error(res, 400, "after, limit and wait are not numbers");
    auto newer = [&] { return !log_.empty() && log_.back().seq > *after; };
    const auto held = std::min(std::chrono::seconds(*wait), options_.max_wait);
    changed_.wait_for(lock, held, [&] { return stopping_ || newer(); });
    std::size_t room = static_cast<std::size_t>(std::min<std::int64_t>(*limit, 500));
    if (page_faults_.page_size) room = std::min(room, *page_faults_.page_size);
    std::vector<RelayEntry> page;
    for (const auto& e : log_) {
      if (e.seq > *after && page.size() < room) page.push_back(e);
    }
    if (page_faults_.tamper && !page.empty()) page.front().blob[0] = page.front().blob[0] == 'A' ? 'B' : 'A';
    if (page_faults_.repeat) {
      std::vector<RelayEntry> twice;
      for (const auto& e : page) twice.insert(twice.end(), {e, e});
      page = std::move(twice);
    }
    if (page_faults_.reorder) std::reverse(page.begin(), page.end());
    if (page_faults_.cut && !page.empty()) page.pop_back();
    json ops = json::array();
    for (const auto& e : page)
      ops.push_back({{"seq", e.seq}, {"op_id", e.op_id}, {"device", e.device}, {"blob", e.blob}});
    reply_json(res, 200, {{"head", log_.empty() ? 0 : log_.back().seq}, {"ops", ops}});
  }

  void push(const httplib::Request& req, httplib::Response& res) {
    const json body = json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("ops") || !body["ops"].is_array())
      return reply_error(res, 400, "ops is not a list");
    for (const auto& op : body["ops"]) {
      for (const char* name : {"op_id", "device", "blob"})
        if (!op.is_object() || !op.contains(name) || !op[name].is_string())
          return reply_error(res, 400, fmt::format("an op has no {}", name));
    }
    json seqs = json::array();
    for (const auto& op : body["ops"]) {
      const auto op_id = op["op_id"].get<std::string>();
      // A repeated push of an op keeps its first position.
      auto known = std::find_if(log_.begin(), log_.end(), [&](const RelayEntry& e) { return e.op_id == op_id; });
      if (known != log_.end()) {
        seqs.push_back(known->seq);
        continue;
      }
      const std::int64_t seq = log_.empty() ? 1 : log_.back().seq + 1;
      log_.push_back({seq, op_id, op["device"].get<std::string>(), op["blob"].get<std::string>()});
      seqs.push_back(seq);
    }
    changed_.notify_all();
    reply_json(res, 200, {{"seqs", seqs}});
  }

  void lease(const httplib::Request& req, httplib::Response& res, Device& device) {
    const std::string job = req.matches[1];
    const std::string action = req.matches[2];
    const json body = req.body.empty() ? json::object() : json::parse(req.body, nullptr, false);
    const auto now = Clock::now();
    auto& held = leases_[job];
    const bool free = held.holder.empty() || held.until <= now;
    const bool mine = !free && held.holder == device.id;
    const std::int64_t ttl = body.is_object() && body.contains("ttl_s") && body["ttl_s"].is_number_integer()
                                 ? body["ttl_s"].get<std::int64_t>()
                                 : 60;
    if (action == "claim" || action == "renew") {
      if (!(mine || (action == "claim" && free))) return reply_error(res, 409, "another device holds the job");
      held = {device.id, now + std::chrono::seconds(ttl)};
      return reply_json(res, 200, {{"granted", true}});
    }
    if (action == "release") {
      if (mine) leases_.erase(job);
      return reply_json(res, 200, {{"granted", true}});
    }
    reply_error(res, 400, "no such lease action");
  }

  // An invite comes with the device it brings in: the relay makes the device
  // (named "device_name") at once and hands its id and token to the inviting
  // device, which seals them into the invite.
  void route_invites() {
    server_->Post("/v1/invites", authed([this](const auto& req, auto& res, Device&, auto&) {
                    const json body = json::parse(req.body, nullptr, false);
                    if (!body.is_object() || !body.contains("device_name") || !body["device_name"].is_string())
                      return reply_error(res, 400, "device_name is missing");
                    const std::int64_t ttl =
                        body.contains("ttl_s") && body["ttl_s"].is_number_integer()
                            ? body["ttl_s"].template get<std::int64_t>()
                            : 600;
                    const std::string id = random_text(43);
                    auto device = add_device_locked(body["device_name"].template get<std::string>());
                    const std::int64_t expires_ms = now_ms() + ttl * 1000;
                    invites_[id] = {std::nullopt, Clock::now() + std::chrono::seconds(ttl), expires_ms};
                    reply_json(res, 200, {{"invite_id", id},
                                          {"device_id", device.id},
                                          {"token", device.token},
                                          {"expires_ms", expires_ms}});
                  }));
    server_->Put(R"(/v1/invites/([^/]+))", authed([this](const auto& req, auto& res, Device&, auto&) {
                   auto it = invites_.find(req.matches[1]);
                   const json body = json::parse(req.body, nullptr, false);
                   if (it == invites_.end()) return reply_error(res, 404, "no such invite");
                   if (!body.is_object() || !body.contains("sealed") || !body["sealed"].is_string())
                     return reply_error(res, 400, "sealed is missing");
                   it->second.sealed = body["sealed"].template get<std::string>();
                   reply_json(res, 200, {{"expires_ms", it->second.expires_ms}});
                 }));
    // Redeemed without a bearer: the new device has no token yet. An invite
    // opens once.
    server_->Post(R"(/v1/invites/([^/]+)/redeem)", guarded(false, [this](const auto& req, auto& res, Device*, auto&) {
                    auto it = invites_.find(req.matches[1]);
                    if (it == invites_.end() || !it->second.sealed || it->second.until <= Clock::now())
                      return reply_error(res, 404, "no such invite");
                    const std::string sealed = *it->second.sealed;
                    invites_.erase(it);
                    reply_json(res, 200, {{"sealed", sealed}});
                  }));
  }

  // Recording parts as the upload and download use them: a status lists
  // the stored parts, and completing checks that every part is there (409
  // with the missing ones) and that the sealed length and digest are the
  // ones announced (422).
  void route_blobs() {
    server_->Put(R"(/v1/blobs/([^/]+)/parts/(\d+))", authed([this](const auto& req, auto& res, Device&, auto&) {
                   auto& blob = blobs_[req.matches[1]];
                   if (blob.complete) return reply_error(res, 409, "the recording is complete", "complete");
                   blob.parts[std::stoll(req.matches[2])] = req.body;
                   reply_json(res, 200, json::object());
                 }));
    server_->Get(R"(/v1/blobs/([^/]+)/parts/(\d+))", authed([this](const auto& req, auto& res, Device&, auto&) {
                   auto it = blobs_.find(req.matches[1]);
                   if (it == blobs_.end()) return reply_error(res, 404, "no such recording");
                   if (!it->second.complete) return reply_error(res, 409, "the recording is not complete");
                   auto part = it->second.parts.find(std::stoll(req.matches[2]));
                   if (part == it->second.parts.end()) return reply_error(res, 404, "no such part");
                   res.set_content(part->second, "application/octet-stream");
                 }));
    server_->Post(R"(/v1/blobs/([^/]+)/complete)", authed([this](const auto& req, auto& res, Device&, auto&) {
                    auto it = blobs_.find(req.matches[1]);
                    if (it == blobs_.end()) return reply_error(res, 404, "no such recording");
                    complete_blob(req.body, it->second, res);
                  }));
    server_->Get(R"(/v1/blobs/([^/]+))", authed([this](const auto& req, auto& res, Device&, auto&) {
                   auto it = blobs_.find(req.matches[1]);
                   if (it == blobs_.end()) return reply_error(res, 404, "no such recording");
                   json stored = json::array();
                   for (const auto& [n, bytes] : it->second.parts) stored.push_back({{"n", n}, {"bytes", bytes.size()}});
                   reply_json(res, 200, {{"state", it->second.complete ? "complete" : "open"}, {"stored", stored}});
                 }));
    server_->Delete(R"(/v1/blobs/([^/]+))", authed([this](const auto& req, auto& res, Device&, auto&) {
                      if (blobs_.erase(req.matches[1]) == 0) return reply_error(res, 404, "no such recording");
                      reply_json(res, 200, json::object());
                    }));
  }

  static void complete_blob(const std::string& body, Blob& blob, httplib::Response& res) {
    const json facts = json::parse(body, nullptr, false);
    if (!facts.is_object() || !facts.contains("parts") || !facts["parts"].is_number_integer() ||
        !facts.contains("bytes") || !facts["bytes"].is_number_integer() || !facts.contains("sha256") ||
        !facts["sha256"].is_string())
      return reply_error(res, 400, "bytes, parts and sha256 are needed");
    const auto parts = facts["parts"].get<std::int64_t>();
    json missing = json::array();
    for (std::int64_t n = 0; n < parts; ++n)
      if (!blob.parts.contains(n)) missing.push_back(n);
    if (!missing.empty()) return reply_json(res, 409, {{"error", "parts are missing"}, {"missing", missing}});
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::int64_t bytes = 0;
    for (std::int64_t n = 0; n < parts; ++n) {
      const auto& part = blob.parts[n];
      crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(part.data()), part.size());
      bytes += static_cast<std::int64_t>(part.size());
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    std::string hex;
    for (const auto byte : digest) hex += fmt::format("{:02x}", byte);
    if (bytes != facts["bytes"].get<std::int64_t>() || hex != facts["sha256"].get<std::string>())
      return reply_error(res, 422, "the recording does not match its digest");
    blob.complete = true;
    reply_json(res, 200, json::object());
  }

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::map<std::string, std::size_t> gathered_;  // held requests of a `together` fault, by prefix
  std::vector<Device> devices_;
  std::map<std::string, Lease> leases_;
  std::map<std::string, Invite> invites_;
  std::map<std::string, Blob> blobs_;
};

std::expected<std::unique_ptr<TestRelay>, std::string> TestRelay::start(const std::filesystem::path& dir,
                                                                        Options options) {
  auto impl = std::make_unique<Impl>(std::move(options));
  if (auto started = impl->start(dir); !started) return std::unexpected(started.error());
  return std::unique_ptr<TestRelay>(new TestRelay(std::move(impl)));
}

TestRelay::TestRelay(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TestRelay::~TestRelay() { stop(); }
void TestRelay::stop() { impl_->stop(); }
std::string TestRelay::url() const { return impl_->url(); }
int TestRelay::port() const { return impl_->port_; }
const std::filesystem::path& TestRelay::ca_file() const { return impl_->ca_file_; }
RelayDevice TestRelay::add_device(const std::string& name) { return impl_->add_device(name); }

std::vector<RelayRequest> TestRelay::requests() const {
  std::lock_guard lock(impl_->mutex_);
  return impl_->requests_;
}

void TestRelay::clear_requests() {
  std::lock_guard lock(impl_->mutex_);
  impl_->requests_.clear();
}

void TestRelay::fail(RelayFault fault) {
  std::lock_guard lock(impl_->mutex_);
  impl_->faults_.push_back(std::move(fault));
}

void TestRelay::damage_pages(PageFaults faults) {
  std::lock_guard lock(impl_->mutex_);
  impl_->page_faults_ = faults;
}

std::vector<RelayEntry> TestRelay::log() const {
  std::lock_guard lock(impl_->mutex_);
  return impl_->log_;
}

}  // namespace qarn_test
