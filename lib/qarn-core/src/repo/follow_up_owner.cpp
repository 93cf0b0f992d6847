#include "qarn_core/repo/follow_up_owner.hpp"

namespace qarn_core::repo::follow_up_owner {

Result<bool> chosen_by_hand(Conn& conn, const std::string& follow_up_id) {
  const auto dropped =
      QARN_TRY(conn.execute("DELETE FROM follow_up_owner_names WHERE follow_up_id = ?1", {follow_up_id}));
  return dropped > 0;
}

}  // namespace qarn_core::repo::follow_up_owner
