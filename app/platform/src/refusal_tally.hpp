// The refusals of the media server, as the log hears of them. Any program
// of the machine may send it requests, and a line for each would let a
// flood of them rotate the log and push the day before out of it; so they
// are counted, and written one line per quiet time (a minute) at most.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace corvane::platform {

class RefusalTally {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RefusalTally(Clock::duration quiet) : quiet_(quiet) {}

  enum class Kind {
    // A request without the secret, for another host, another method, or
    // one that does not parse.
    Request,
    // A connection opened by another user of the computer.
    Stranger,
    // A connection beyond the server's bound, while every one it held was
    // being answered.
    Crowded,
  };

  struct Counts {
    std::size_t requests = 0;
    std::size_t strangers = 0;
    std::size_t crowded = 0;
    friend bool operator==(const Counts&, const Counts&) = default;
  };

  // Counts a refusal at `now`: what to write now (this one and those held
  // back) when the quiet time has passed since the last line; none
  // otherwise.
  std::optional<Counts> add(Kind kind, Clock::time_point now);
  // What was held back, once the quiet time since the last line is over.
  std::optional<Counts> take_due(Clock::time_point now);
  // When what is held back is due; none when nothing is.
  std::optional<Clock::time_point> due() const;

  // The log's line for `counts`.
  static std::string line(const Counts& counts);

 private:
  Counts take();

  const Clock::duration quiet_;
  Counts held_;
  std::optional<Clock::time_point> last_line_;
};

}  // namespace corvane::platform
