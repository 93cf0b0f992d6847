// SHA-256 fed piece by piece, for the content hashes of imported files:
// libsodium's streaming interface behind a small owner, so a file or a
// sequence of texts is hashed without first being joined in memory.
#pragma once

#include <sodium.h>

#include <string>
#include <string_view>

namespace qarn_core::importer {

class Sha256 {
 public:
  Sha256();
  Sha256& update(std::string_view bytes);
  // Lower-case hex of the digest; the state is spent.
  std::string hex_digest();

 private:
  crypto_hash_sha256_state state_;
};

}  // namespace qarn_core::importer
