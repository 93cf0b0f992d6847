// The dictation controller's channel: the messages that start, stop and
// finish a dictation, and the unbounded channel of many senders and the one
// controller thread that reads it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "qarn_dictation/clip.hpp"
#include "qarn_dictation/deliver.hpp"

namespace corvane::dictation::controller {

struct Msg {
  struct Pressed {};
  struct Released {
    // How long the chord was held, when the desktop could tell.
    std::optional<std::uint64_t> held_ms;
  };
  struct Toggle {};
  struct Cancel {};
  // The take's text, or the error text of its transcription.
  struct Transcribed {
    std::variant<qarn_dictation::clip::Dictated, std::string> result;
    std::uint64_t take = 0;
  };
  struct Delivered {
    std::optional<std::string> app;
    std::uint64_t take = 0;
    std::optional<std::string> message;
    qarn_dictation::deliver::Used used = qarn_dictation::deliver::Used::None;
  };
  struct SettingsChanged {};

  std::variant<Pressed, Released, Toggle, Cancel, Transcribed, Delivered, SettingsChanged> value;
};

class Channel {
 public:
  enum class Received { Message, TimedOut, Closed };

  // False when the channel is closed.
  bool send(Msg msg);
  // Waits at most `limit` for a message; messages sent before a close are
  // still received.
  Received receive_for(std::chrono::milliseconds limit, std::optional<Msg>& out);
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Msg> queue_;
  bool closed_ = false;
};

}  // namespace corvane::dictation::controller
