#include "qarn_core/library/ulid.hpp"

#include <mutex>

#include <sodium.h>

#include "qarn_core/time/clock.hpp"
#include "qarn_support/text.hpp"

namespace qarn_core {
namespace {

constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

int decode_char(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = qarn_support::ascii_upper(c);
  for (int i = 10; i < 32; ++i)
    if (kAlphabet[i] == c) return i;
  return -1;
}

// Adds a random step of 1 to 2^32 to the 80 random bits; false when the sum
// would not fit.
bool step_random_part(Ulid& u) {
  std::uint64_t carry = 1 + static_cast<std::uint64_t>(randombytes_random());
  for (std::size_t i = u.bytes.size(); i-- > 6 && carry != 0;) {
    carry += u.bytes[i];
    u.bytes[i] = static_cast<std::uint8_t>(carry & 0xff);
    carry >>= 8;
  }
  return carry == 0;
}

}  // namespace

// Records are listed by creation time and then by id, so two made in the same
// millisecond must not sort by chance: a later id of that millisecond (or of
// a clock that stepped back) steps on from the one before it instead of
// drawing fresh bits. The step is random, so one id does not give away the
// next.
Ulid Ulid::generate() {
  static std::mutex lock;
  static Ulid last;
  const std::lock_guard held(lock);
  const std::int64_t now = now_ms();
  const std::int64_t last_ms = last.time_ms();
  if (now > last_ms) {
    last = generate_at(now);
  } else {
    Ulid next = last;
    last = step_random_part(next) ? next : generate_at(last_ms + 1);
  }
  return last;
}

Ulid Ulid::generate_at(std::int64_t time_ms) {
  static const bool sodium_ready = sodium_init() >= 0;
  (void)sodium_ready;
  Ulid u;
  auto t = static_cast<std::uint64_t>(time_ms < 0 ? 0 : time_ms);
  for (int i = 5; i >= 0; --i) {
    u.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(t & 0xff);
    t >>= 8;
  }
  randombytes_buf(u.bytes.data() + 6, 10);
  return u;
}

std::optional<Ulid> Ulid::parse(std::string_view text) {
  if (text.size() != 26) return std::nullopt;
  // 26 characters carry 130 bits; the top two must be zero.
  int first = decode_char(text[0]);
  if (first < 0 || first > 7) return std::nullopt;
  unsigned __int128 value = 0;
  for (char c : text) {
    int d = decode_char(c);
    if (d < 0) return std::nullopt;
    value = (value << 5) | static_cast<unsigned>(d);
  }
  Ulid u;
  for (int i = 15; i >= 0; --i) {
    u.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value & 0xff);
    value >>= 8;
  }
  return u;
}

std::int64_t Ulid::time_ms() const {
  std::uint64_t t = 0;
  for (int i = 0; i < 6; ++i) t = (t << 8) | bytes[static_cast<std::size_t>(i)];
  return static_cast<std::int64_t>(t);
}

std::string Ulid::str() const {
  unsigned __int128 value = 0;
  for (auto b : bytes) value = (value << 8) | b;
  std::string out(26, '0');
  for (int i = 25; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = kAlphabet[static_cast<int>(value & 31)];
    value >>= 5;
  }
  return out;
}

std::string new_id() { return Ulid::generate().str(); }

bool is_ulid(std::string_view text) { return Ulid::parse(text).has_value(); }

}  // namespace qarn_core
