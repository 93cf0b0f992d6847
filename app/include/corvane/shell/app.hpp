// The application handle every command, service and thread of the desktop
// program is given: the managed states looked up by type, and the operations
// on the windows (events to the page, the main window). The windowing layer
// implements it; tests use a recording fake, so nothing here names GTK.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "qarn_support/result.hpp"

namespace corvane {

// Objects registered once and looked up by their type for the life of the
// process. Registering a type a second time keeps the first object.
class ManagedStates {
 public:
  template <class T>
  bool manage(std::shared_ptr<T> state) {
    std::lock_guard lock(mutex_);
    return states_.try_emplace(std::type_index(typeid(T)), std::move(state)).second;
  }

  // None while the type is not registered yet.
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

  // Ends every state, outside the lock: one may look another up as it ends
  // (a timer finishing its work).
  void clear() {
    std::unordered_map<std::type_index, std::shared_ptr<void>> ending;
    std::lock_guard lock(mutex_);
    ending.swap(states_);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

class App {
 public:
  virtual ~App() = default;

  // Broadcasts one event to every window. `payload_json` is one JSON value.
  // Safe from any thread; the error text says why it could not be sent.
  virtual qarn_support::Result<void, std::string> emit(std::string_view event, std::string_view payload_json) = 0;
  // Un-minimises, shows and focuses the main window when there is one.
  virtual void show_main_window() = 0;
  // Whether the main window is shown and not minimized; false without one.
  // Safe from any thread.
  virtual bool main_window_in_view() const = 0;
  // Runs `work` on the main thread: at once when called there, else queued.
  virtual void run_on_main_thread(std::function<void()> work) = 0;
  // Runs what the windows have waiting (a page loading, its commands, a
  // repaint) when called on the main thread while long work holds it there;
  // elsewhere, and without windows, nothing.
  virtual void let_windows_run() {}
  // Asks the event loop to end; the process then exits with `code`.
  virtual void exit(int code) = 0;
  // Lets every window's page send what it still holds before the program
  // quits (an answer kept back for its Undo), then calls `then`: once each
  // page is done, or after `limit`. Without pages, at once.
  virtual void settle_pages(std::chrono::milliseconds /*limit*/, std::function<void()> then) { then(); }
  // Calls `handler` on the main thread for every SIGTERM the process gets.
  // The error says why no handler could be installed.
  virtual qarn_support::Result<void, std::string> on_sigterm(std::function<void()> handler) = 0;
  // Watches the computer going to sleep and waking. `will_sleep` runs before
  // the computer sleeps, which waits for it to return; false when the system
  // cannot tell this program about sleep.
  virtual bool watch_sleep(std::function<void()> will_sleep, std::function<void()> woke) = 0;

  ManagedStates& states() { return states_; }

 private:
  ManagedStates states_;
};

}  // namespace corvane
