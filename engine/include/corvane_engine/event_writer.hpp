// The only path to the standard output the engine was started with. Every
// event is written whole and flushed at once, so progress reaches the app
// while long work goes on; when the app has gone away the program ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "corvane_engine/failure.hpp"
#include "qarn_engine_proto/types.hpp"

namespace corvane_engine {

class EventWriter {
 public:
  explicit EventWriter(int fd) : fd_(fd) { buffer_.reserve(kBufferBytes); }
  // Writes one event line and flushes. A failed write or flush ends the
  // process at once with status 0: nobody is reading any more.
  void write(const qarn_engine_proto::Event& event);
  void flush();

  static constexpr std::size_t kBufferBytes = 8192;

 private:
  int fd_;
  std::string buffer_;
};

// Writes one event for request `id`.
void emit(EventWriter& out, std::uint64_t id, qarn_engine_proto::EventKind kind);

// Keeps a duplicate of descriptor 1 for events and points descriptor 1 at
// standard error, so that whatever else prints lands there. Gives the event
// descriptor, or "dup(1) failed" / "dup2(2, 1) failed".
Outcome<int> take_stdout_for_events();

}  // namespace corvane_engine
