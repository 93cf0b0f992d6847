// Identity links: when the user names a speaker that carries an unnamed voice
// identity ("Unknown-0001"), the identity becomes that person's, and every
// other speaker still carrying it without a decided name follows: it takes
// the person, its open questions are settled, speakers the user confirmed as
// somebody else let go of the identity, and one identity change records the
// move for the agent hand-off to correct work already done on those meetings.
// The naming core calls both functions inside its transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_core/repo/people.hpp"

namespace qarn_core::naming {

// The voice identity a speaker row points at.
struct Ident {
  std::string id;
  std::optional<std::string> label;      // "Unknown-0001"
  std::optional<std::string> person_id;  // the person it is linked to, if any

  friend bool operator==(const Ident&, const Ident&) = default;
};

// None when no `identities` row has the id.
Result<std::optional<Ident>> identity_of(Conn& conn, std::string_view identity_id);

// Gives `person` the "unknown" and "suggested" speakers of every meeting that
// carry `identity`, except the speaker being named (`meeting_id`,
// `speaker_key`), and adds their meetings to `named_meetings`. Always writes
// one `identity_changes` row listing `named_meetings` ascending. Runs in the
// caller's transaction.
Result<void> relabel_others(Conn& conn, const Ident& identity, const repo::Person& person, std::string_view meeting_id,
                            std::string_view speaker_key, std::int64_t now, std::set<std::string>& named_meetings);

}  // namespace qarn_core::naming
