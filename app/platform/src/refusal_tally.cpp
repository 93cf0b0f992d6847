#include "refusal_tally.hpp"

#include <fmt/format.h>

#include <utility>

namespace corvane::platform {

std::optional<RefusalTally::Counts> RefusalTally::add(Kind kind, Clock::time_point now) {
  ++(kind == Kind::Request ? held_.requests : held_.strangers);
  if (last_line_ && now < *last_line_ + kQuiet) return std::nullopt;
  last_line_ = now;
  return take();
}

std::optional<RefusalTally::Counts> RefusalTally::take_due(Clock::time_point now) {
  const auto when = due();
  if (!when || now < *when) return std::nullopt;
  last_line_ = now;
  return take();
}

std::optional<RefusalTally::Clock::time_point> RefusalTally::due() const {
  if (held_ == Counts{} || !last_line_) return std::nullopt;
  return *last_line_ + kQuiet;
}

RefusalTally::Counts RefusalTally::take() { return std::exchange(held_, {}); }

std::string RefusalTally::line(const Counts& counts) {
  const auto many = [](std::size_t n, std::string_view one, std::string_view several) {
    return n == 1 ? std::string(one) : fmt::format("{} {}", n, several);
  };
  std::string text = "media: refused ";
  if (counts.requests > 0) text += many(counts.requests, "a request", "requests");
  if (counts.requests > 0 && counts.strangers > 0) text += " and ";
  if (counts.strangers > 0)
    text += many(counts.strangers, "a connection from another user", "connections from other users");
  return text;
}

}  // namespace corvane::platform
