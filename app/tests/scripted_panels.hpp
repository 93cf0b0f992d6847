// A panel layer for tests of code that asks for native file panels: its
// main thread is a thread of the test that runs queued work in order, and a
// scripted person closes every panel. It notes each open panel's request and
// the name of the thread that asked for it.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "corvane/desktop/mac_dialog.hpp"
#include "qarn_log/panic.hpp"

namespace corvane::testing {

// A main thread that runs queued work in order, and a person who closes
// every panel with `person`.
class ScriptedPanels final : public mac_dialog::PanelLayer {
 public:
  std::function<void(mac_dialog::AnswerPanel)> person = [](mac_dialog::AnswerPanel answer) { answer({0, {}}); };
  bool drops_work = false;
  bool misplaced = false;  // queued work runs on another thread

  ScriptedPanels() : main_(&ScriptedPanels::loop, this) { main_id_ = main_.get_id(); }
  ~ScriptedPanels() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    main_.join();
  }

  bool on_main_thread() override { return !misplaced && std::this_thread::get_id() == main_id_; }
  void queue_on_main(std::function<void()> work) override {
    if (drops_work) return;
    {
      std::lock_guard lock(mutex_);
      asking_threads_.push_back(qarn_log::current_thread_name());
      queue_.push_back(std::move(work));
    }
    wake_.notify_all();
  }
  void show_open(const mac_dialog::Open& request, mac_dialog::AnswerPanel answer) override {
    shown_titles.push_back(request.title);
    open_requests.push_back(request);
    person(std::move(answer));
  }
  void show_save(const mac_dialog::Save& request, mac_dialog::AnswerPanel answer) override {
    shown_titles.push_back(request.title);
    person(std::move(answer));
  }
  // Waits until everything queued so far has run.
  void settle() {
    std::promise<void> done;
    queue_on_main([&] { done.set_value(); });
    done.get_future().wait();
  }

  std::vector<std::string> shown_titles;        // main thread only
  std::vector<mac_dialog::Open> open_requests;  // main thread only
  // The names of the threads that queued work, in order.
  std::vector<std::string> asking_threads() {
    std::lock_guard lock(mutex_);
    return asking_threads_;
  }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      auto work = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      work();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::string> asking_threads_;
  bool stopping_ = false;
  std::thread main_;
  std::thread::id main_id_;
};

}  // namespace corvane::testing
