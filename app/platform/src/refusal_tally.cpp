#include "refusal_tally.hpp"

#include <fmt/format.h>

#include <utility>
#include <vector>

namespace corvane::platform {

std::optional<RefusalTally::Counts> RefusalTally::add(Kind kind, Clock::time_point now) {
  switch (kind) {
    case Kind::Request: ++held_.requests; break;
    case Kind::Stranger: ++held_.strangers; break;
    case Kind::Crowded: ++held_.crowded; break;
  }
  if (last_line_ && now < *last_line_ + quiet_) return std::nullopt;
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
  return *last_line_ + quiet_;
}

RefusalTally::Counts RefusalTally::take() { return std::exchange(held_, {}); }

std::string RefusalTally::line(const Counts& counts) {
  std::vector<std::string> parts;
  const auto count = [&](std::size_t n, std::string_view one, std::string_view several) {
    if (n == 1) parts.emplace_back(one);
    if (n > 1) parts.push_back(fmt::format("{} {}", n, several));
  };
  count(counts.requests, "a request", "requests");
  count(counts.strangers, "a connection from another user", "connections from other users");
  count(counts.crowded, "a connection beyond the limit", "connections beyond the limit");
  std::string text = "media: refused ";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
    text += parts[i];
  }
  return text;
}

}  // namespace corvane::platform
