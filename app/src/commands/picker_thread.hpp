// A native panel is shown on the main thread and waited for by the thread
// that asked for it, so each pick waits on a thread of its own (named, say,
// "file-picker" or "folder-picker"); the command's task awaits that thread's
// one result over a one-shot channel, without holding a thread of the run
// time or of the blocking pool while the person browses. Shared by the
// import pickers and the brain folder picker.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "corvane/bridge/helpers.hpp"
#include "qarn_core/runtime/runtime.hpp"
#include "qarn_log/log.hpp"
#include "qarn_log/panic.hpp"

namespace corvane::commands::picking {

// A picker thread's name, the word its log lines begin with, the log's
// target and the sentence the page gets when no answer comes back.
struct PickerThread {
  std::string_view name;
  std::string_view log_word;
  std::string_view log_target;
  std::string_view failed;
};

// The picker thread's end of a one-shot channel: the first `send` delivers;
// dropped unsent (the thread did not start, or ended without a result), it
// delivers none, so the waiting command always hears back.
template <class T>
class PickSender {
 public:
  using Deliver = std::function<void(std::optional<T>)>;
  explicit PickSender(Deliver deliver) : deliver_(std::move(deliver)) {}
  PickSender(const PickSender&) = delete;
  PickSender& operator=(const PickSender&) = delete;
  ~PickSender() {
    if (deliver_) deliver_(std::nullopt);
  }
  void send(T value) {
    if (auto deliver = std::exchange(deliver_, nullptr)) deliver(std::move(value));
  }

 private:
  Deliver deliver_;
};

// Runs `pick` on a new picker thread and completes with its result on the
// caller's executor; none when the thread gave no result.
template <class T, class Token>
auto async_pick(std::function<T()> pick, PickerThread thread, Token&& token) {
  namespace asio = boost::asio;
  return asio::async_initiate<Token, void(std::optional<T>)>(
      [thread](auto handler, std::function<T()> pick) {
        auto home = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
        auto waiting = std::make_shared<decltype(handler)>(std::move(handler));
        auto sender = std::make_shared<PickSender<T>>([home, waiting](std::optional<T> result) {
          asio::post(home, [waiting, result = std::move(result)]() mutable { (*waiting)(std::move(result)); });
        });
        try {
          qarn_log::spawn_named(std::string(thread.name), [sender, pick = std::move(pick)]() mutable {
            sender->send(pick());
          }).detach();
        } catch (const std::system_error& e) {
          qarn_log::error(thread.log_target, "{} thread: {}", thread.log_word, e.what());
        }
      },
      token, std::move(pick));
}

// The pick's answer, or the thread's failure sentence when none came back.
template <class T>
qarn_core::Awaitable<Answered<T>> on_picker_thread(std::function<Answered<T>()> pick, PickerThread thread) {
  auto picked = co_await async_pick<Answered<T>>(std::move(pick), thread, boost::asio::use_awaitable);
  if (!picked) co_return std::unexpected(std::string(thread.failed));
  co_return std::move(*picked);
}

}  // namespace corvane::commands::picking
