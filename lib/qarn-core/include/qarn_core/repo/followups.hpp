// The follow-up view of the `follow_ups` rows: what someone said they would
// do, filed against a meeting by the brief writer, an agent or an import.
// Its record is the agent contract's columns only, so it stays the same
// whatever task columns later schemas add; every follow-up also reads as a
// plain open task through the task repository.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_support/enum_table.hpp"

namespace qarn_core::repo {

struct FollowUpStateValues {
  enum Value { Open, Done, Dropped };
  static constexpr qarn_support::EnumTable<Value, 3> kTable{
      "FollowUpState", {{Open, "open"}, {Done, "done"}, {Dropped, "dropped"}}};
};
// The state of a follow-up or task; shared with the task repository.
using FollowUpState = qarn_support::TextEnum<FollowUpStateValues>;

struct FollowUp {
  std::string id;
  std::optional<std::string> meeting_id;
  std::string text;
  std::optional<std::string> owner_person_id;
  std::optional<std::int64_t> due_at;
  std::optional<std::int64_t> source_ms;  // offset in the meeting's recording
  FollowUpState state = FollowUpState::Open;
  std::optional<std::string> external_ref;  // an identifier in another system
  std::optional<std::string> created_by;
  std::optional<std::int64_t> created_at;
  std::optional<std::int64_t> updated_at;
  // The owner an imported note named without a person row; only for a
  // follow-up with no owner person.
  std::optional<std::string> owner_name;
};

struct NewFollowUp {
  std::optional<std::string> meeting_id;
  std::string text;
  std::optional<std::string> owner_person_id;
  std::optional<std::int64_t> due_at;
  std::optional<std::int64_t> source_ms;
  std::optional<std::string> external_ref;
  std::optional<std::string> created_by;
};

class FollowUpRepo {
 public:
  explicit FollowUpRepo(const Db& db) : db_(db) {}

  // Every state, by offset in the recording (none first), then creation.
  Result<std::vector<FollowUp>> for_meeting(const std::string& meeting_id) const;
  Result<std::optional<FollowUp>> get(const std::string& id) const;
  // Files an open follow-up; neither the meeting nor the owner is looked up.
  Result<FollowUp> create(const NewFollowUp& item) const;
  // Writes all three values (callers pass the stored ones they keep). A new
  // due instant makes the row a timed task with the repeat day of the new
  // date; passing the stored instant keeps the all-day flag and repeat day.
  // `owner_chosen` says the caller set or cleared the owner, which drops an
  // imported owner name (follow_up_owner.hpp).
  Result<void> update(const std::string& id, const std::string& text, const std::optional<std::string>& owner_person_id,
                      std::optional<std::int64_t> due_at, bool owner_chosen = false) const;
  // Open follow-ups of every meeting, dated ones first, earliest first.
  Result<std::vector<FollowUp>> list_open() const;

 private:
  const Db& db_;
};

}  // namespace qarn_core::repo
