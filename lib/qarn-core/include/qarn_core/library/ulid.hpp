// ULIDs: the 26-character identifiers of every record (48-bit millisecond
// time, 80 random bits, Crockford base 32).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qarn_core {

struct Ulid {
  std::array<std::uint8_t, 16> bytes{};

  // A new id stamped with now; the ids one process makes come out in
  // increasing order, also within one millisecond.
  static Ulid generate();
  // A new id stamped with `time_ms` and fresh random bits.
  static Ulid generate_at(std::int64_t time_ms);
  // The text form: exactly 26 characters of the Crockford alphabet (no I, L,
  // O or U) in either case, the first no greater than '7'.
  static std::optional<Ulid> parse(std::string_view text);

  std::int64_t time_ms() const;
  // Upper-case text form.
  std::string str() const;

  friend bool operator==(const Ulid&, const Ulid&) = default;
  friend auto operator<=>(const Ulid&, const Ulid&) = default;
};

// A fresh ULID as text, the form every table stores.
std::string new_id();

// True when `text` is a ULID in text form.
bool is_ulid(std::string_view text);

}  // namespace qarn_core
