// libcurl's handles with one owner each, the process's one libcurl set-up,
// the connections an HTTPS client keeps between its transfers, and the loop
// that drives one transfer with the stop that ends it, for the program's
// HTTPS clients (the chat transports, sync, the account). Only their sources
// include this header; they link libcurl themselves.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qarn_support::curl {

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// Sets up libcurl once for the process, with TLS; the client's text when it
// cannot. Never undone: transfers may still end while the program exits.
inline std::optional<std::string> global_setup() {
  static const std::optional<std::string> failure = []() -> std::optional<std::string> {
    if (CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) return curl_easy_strerror(code);
    const auto* info = curl_version_info(CURLVERSION_NOW);
    if (info == nullptr || (info->features & CURL_VERSION_SSL) == 0) return "libcurl was built without TLS";
    return std::nullopt;
  }();
  return failure;
}

struct ShareDeleter {
  void operator()(CURLSH* s) const { curl_share_cleanup(s); }
};
using Share = std::unique_ptr<CURLSH, ShareDeleter>;

// The connections of one HTTPS client, kept from each transfer for the next.
// No libcurl state is ever used by two threads at once: libcurl does not
// support a connection cache shared between threads whatever the locks, and
// with OpenSSL a TLS session shared between connections that run at once is
// read by one while another replaces it. So the client keeps slots, each a
// multi handle with the connections it holds open and a share of the TLS
// sessions they were made with, and one transfer at a time takes a slot out
// and gives it back: transfers running at once each drive their own, and a
// transfer that starts later takes up what the last one to end left open.
class Connections {
  // Counts a slot among the pool's for as long as the slot lives.
  class Counted {
   public:
    explicit Counted(std::atomic<std::size_t>& count) : count_(&count) { ++*count_; }
    Counted(Counted&& other) noexcept : count_(std::exchange(other.count_, nullptr)) {}
    Counted& operator=(Counted&&) = delete;
    ~Counted() {
      if (count_ != nullptr) --*count_;
    }

   private:
    std::atomic<std::size_t>* count_;
  };

 public:
  struct Slot {
    Share share;  // outlives the connections, which reach its sessions as they close
    Multi multi;
    Counted counted;
  };
  struct GiveBack {
    Connections* to = nullptr;
    void operator()(Slot* slot) const { to->give_back(slot); }
  };
  // A slot for one transfer, given back when dropped. Its pool must outlive it.
  using Lease = std::unique_ptr<Slot, GiveBack>;

  Connections() = default;
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  // A slot no other transfer holds, the most recently given back first, as
  // its connection is the likeliest still open; empty when out of memory.
  Lease take() {
    std::unique_ptr<Slot> slot;
    {
      std::lock_guard hold(idle_lock_);
      if (!idle_.empty()) {
        slot = std::move(idle_.back());
        idle_.pop_back();
      }
    }
    if (!slot) {
      slot = std::make_unique<Slot>(Slot{Share(curl_share_init()), Multi(curl_multi_init()), Counted(made_)});
      if (!slot->share || !slot->multi) return Lease(nullptr, GiveBack{this});
      // The multi handle keeps the DNS answers for its transfers itself; the
      // TLS sessions are each easy handle's own unless shared, and a
      // connection made again after the last one closed resumes one.
      curl_share_setopt(slot->share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    return Lease(slot.release(), GiveBack{this});
  }

  // How many slots no transfer holds: after transfers that ran at once and
  // ended, one for each.
  std::size_t idle() {
    std::lock_guard hold(idle_lock_);
    return idle_.size();
  }

  // How many slots live, idle or held: a slot freed while the pool still
  // keeps it is missing here before anything uses it again.
  std::size_t slots() const { return made_.load(); }

 private:
  void give_back(Slot* slot) {
    std::unique_ptr<Slot> owned(slot);
    std::lock_guard hold(idle_lock_);
    idle_.push_back(std::move(owned));
  }

  std::atomic<std::size_t> made_ = 0;  // before `idle_`, whose slots count down as they go
  std::mutex idle_lock_;
  std::vector<std::unique_ptr<Slot>> idle_;
};

// Drives one transfer on `multi` until it ends or `stop` is raised, then takes
// it off again; CURLE_ABORTED_BY_CALLBACK when stopped first. The wait wakes at
// least once a second, and at once on curl_multi_wakeup.
inline CURLcode drive(CURLM* multi, CURL* easy, const std::atomic<bool>* stop = nullptr) {
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_ABORTED_BY_CALLBACK;
  while (stop == nullptr || !stop->load()) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    if (running == 0) {
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE) result = msg->data.result;
      }
      break;
    }
    if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
  }
  curl_multi_remove_handle(multi, easy);
  return result;
}

// The stop of one transfer, raised from any thread: `drive` through it ends
// at once, its wait woken, also when the stop comes before the drive begins.
class Stop {
 public:
  void raise() {
    std::lock_guard hold(waking_);
    raised_ = true;
    if (running_on_ != nullptr) curl_multi_wakeup(running_on_);
  }
  bool raised() const { return raised_; }

  CURLcode drive(CURLM* multi, CURL* easy) {
    {
      std::lock_guard hold(waking_);
      running_on_ = multi;
    }
    const CURLcode result = curl::drive(multi, easy, &raised_);
    std::lock_guard hold(waking_);
    running_on_ = nullptr;  // before the multi handle's slot goes back for another transfer
    return result;
  }

 private:
  std::atomic<bool> raised_ = false;
  std::mutex waking_;
  CURLM* running_on_ = nullptr;  // the multi handle `raise` wakes, under `waking_`
};

}  // namespace qarn_support::curl
