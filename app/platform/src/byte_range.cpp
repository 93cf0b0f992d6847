#include "byte_range.hpp"

#include <charconv>

#include "qarn_support/text.hpp"

namespace corvane::platform::byte_range {
namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Digits only: a sign, a space inside or a number past 64 bits is no number.
std::optional<std::uint64_t> number(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

constexpr std::string_view kUnit = "bytes=";

bool starts_with_unit(std::string_view text) {
  return qarn_support::iequals_ascii(text.substr(0, kUnit.size()), kUnit);
}

}  // namespace

Answer answer(std::optional<std::string_view> header, std::uint64_t size) {
  const Answer whole{.kind = Kind::Whole, .first = 0, .last = size == 0 ? 0 : size - 1};
  if (!header) return whole;
  std::string_view spec = trimmed(*header);
  if (!starts_with_unit(spec)) return whole;
  spec = trimmed(spec.substr(kUnit.size()));
  if (spec.find(',') != std::string_view::npos) return whole;
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos) return whole;
  const std::string_view from = trimmed(spec.substr(0, dash));
  const std::string_view to = trimmed(spec.substr(dash + 1));
  const Answer none{.kind = Kind::Unsatisfiable};

  if (from.empty()) {
    // The last `count` bytes.
    const auto count = number(to);
    if (!count) return whole;
    if (*count == 0 || size == 0) return none;
    return {.kind = Kind::Part, .first = size - std::min(*count, size), .last = size - 1};
  }
  const auto first = number(from);
  if (!first) return whole;
  std::optional<std::uint64_t> last;
  if (!to.empty()) {
    last = number(to);
    if (!last || *last < *first) return whole;
  }
  if (*first >= size) return none;
  return {.kind = Kind::Part, .first = *first, .last = last ? std::min(*last, size - 1) : size - 1};
}

}  // namespace corvane::platform::byte_range
