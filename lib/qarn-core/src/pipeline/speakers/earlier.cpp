#include "pipeline/speakers/earlier.hpp"

#include <algorithm>
#include <limits>
#include <variant>

namespace qarn_core::pipeline::speakers {

using qarn_identity::Assignee;
using qarn_identity::OwnerRef;
using qarn_identity::assign::Assignment;
using qarn_identity::assign::Decision;

void carry_earlier(std::vector<Assignment>& assignments, const EarlierMap& earlier,
                   const std::set<std::string>& decided, std::uint32_t first_unknown) {
  for (auto& a : assignments) {
    if (decided.contains(a.speaker_key)) continue;
    const auto found = earlier.find(a.speaker_key);
    if (found == earlier.end() || !found->second.identity) continue;
    const auto& identity = *found->second.identity;
    switch (a.decision) {
      case Decision::Decided:
      case Decision::Undecided:
        // Identification found an owner; it knows better than the last run.
        break;
      case Decision::Short:
        a.assignee = Assignee{OwnerRef::identity(identity.id, identity.label)};
        break;
      case Decision::NewIdentity:
        a.assignee = Assignee{OwnerRef::identity(identity.id, identity.label)};
        // The user named this voice in an earlier run.
        if (identity.person_id) a.decision = Decision::Decided;
        break;
    }
  }

  std::vector<Assignment*> nameless;
  for (auto& a : assignments)
    if (!decided.contains(a.speaker_key) && a.assignee && std::holds_alternative<Assignee::New>(a.assignee->target))
      nameless.push_back(&a);
  // By key, so the same speakers get the same labels whatever order
  // identification returned them in.
  std::ranges::stable_sort(nameless, {}, &Assignment::speaker_key);
  std::uint32_t number = first_unknown;
  for (auto* a : nameless) {
    std::get<Assignee::New>(a->assignee->target).label = qarn_identity::unknown_label(number);
    // At the top of the range the last label repeats, so storing it fails as
    // a label in use instead of wrapping to a taken number.
    if (number < std::numeric_limits<std::uint32_t>::max()) ++number;
  }
}

Result<std::optional<EarlierIdentity>> earlier_identity(Conn& conn, std::string_view identity_id) {
  return conn.query_opt("SELECT label, person_id FROM identities WHERE id = ?1", {identity_id}, [&](const Row& row) {
    return EarlierIdentity{std::string(identity_id), row.opt_text(0).value_or(""), row.opt_text(1)};
  });
}

}  // namespace qarn_core::pipeline::speakers
