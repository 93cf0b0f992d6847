// The library schema and the runner that brings a database to it. The schema
// version lives in SQLite's user_version; migration N is the N-th script.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qarn_core/db/db.hpp"

namespace qarn_core::migrations {

inline constexpr std::int64_t kCurrentVersion = 23;

// Version baselines of the two seeded collections. Compared as text the blank
// one sorts before the seed one, which sorts before every sync clock reading,
// so any real edit wins over both.
inline constexpr const char* kSeedBaseline = "0000000000000000-00000000-seed";
inline constexpr const char* kBlankBaseline = "0000000000000000-00000000-blank";

// The scripts of migrations 1..23, in order (21 is code: its script is empty).
const std::vector<std::string>& scripts();

// Run only on a brand-new database after the last migration: a new install
// names no agent on the seeded collections.
const std::string& blank_seed();

// The database's schema version; SchemaTooNew when it is newer than this
// build knows. Reads only, so a refused file stays as it was.
Result<std::int64_t> known_version(Conn& conn);

// Brings the connection's database to the current version in one
// transaction; a failure leaves it at its old version. `progress` hears the
// upgrades that rewrite stored rows as they go.
Result<void> run(Conn& conn, const UpgradeProgress& progress = {});

}  // namespace qarn_core::migrations
