#include "corvane_engine/event_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace corvane_engine {

void EventWriter::write(const qarn_engine_proto::Event& event) {
  buffer_ += qarn_engine_proto::encode_event(event);
  flush();
}

void EventWriter::flush() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ::_exit(0);
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
}

void emit(EventWriter& out, std::uint64_t id, qarn_engine_proto::EventKind kind) {
  out.write(qarn_engine_proto::Event{id, std::move(kind)});
}

Outcome<int> take_stdout_for_events() {
  int events = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (events < 0) return failed("dup(1) failed");
  if (::dup2(2, 1) < 0) return failed("dup2(2, 1) failed");
  return events;
}

}  // namespace corvane_engine
