// The people of the library: reading one person, everybody, and the user's own
// row; an agent's edit of role and organisation; and creating people with a
// palette colour that keeps the people the user currently deals with apart.
// Renaming, merging and deleting people belong to voice identity and naming,
// which calls the `_in` functions inside its own transactions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"

namespace qarn_core::repo {

struct Person {
  std::string id;
  std::string name;
  std::optional<std::string> role;
  std::optional<std::string> org;
  // 0 for the user's own row, 1 to 7 for everybody else.
  std::int64_t color_idx = 0;
  bool is_owner = false;
  // False: no voice sample is ever stored for this person.
  bool keep_voice = true;
  std::optional<std::string> consent_note;
  std::optional<std::int64_t> created_at;
  std::optional<std::int64_t> updated_at;
  // The agent that made the last change; absent for the user's own edits.
  std::optional<std::string> updated_by;

  // Reads the columns of `kPersonColumns` by position.
  static Person from_row(const Row& row);

  friend bool operator==(const Person&, const Person&) = default;
};

inline constexpr const char* kPersonColumns =
    "id, name, role, org, color_idx, is_owner, keep_voice, consent_note, created_at, updated_at, updated_by";

struct NewPerson {
  std::string name;  // trimmed before storing
  std::optional<std::string> role;
  std::optional<std::string> org;
  bool is_owner = false;
  bool keep_voice = true;
  std::optional<std::string> consent_note;
};

// A person's name is at most this many characters (Unicode scalar values),
// as many as the agent tools let a name have: enough for any real name, few
// enough for a heading and a picker to show whole.
inline constexpr std::size_t kMaxNameChars = 140;
inline constexpr std::string_view kNameTooLong = "A name can be at most 140 characters.";
inline constexpr std::string_view kNameHoldsControl = "A name holds a control character.";

// A name given for a person, trimmed: refused with `when_blank` when nothing
// is left, with kNameHoldsControl when a control character is left (the page
// would show a box, an export would carry a terminal's sequence), with
// kNameTooLong when it is longer than kMaxNameChars.
Result<std::string> checked_name(std::string_view name, std::string_view when_blank);

// The palette colours for people other than the user; 0 is the user's own.
inline constexpr std::int64_t kFirstPersonColor = 1;
inline constexpr std::int64_t kLastPersonColor = 7;

class PeopleRepo {
 public:
  explicit PeopleRepo(const Db& db) : db_(db) {}

  Result<std::optional<Person>> get(const std::string& id) const;
  // Everybody, the user included, by name ignoring ASCII case, then id.
  Result<std::vector<Person>> list() const;
  Result<std::optional<Person>> owner() const;
  // Absent role or organisation keeps the stored value; a given one is
  // trimmed and a blank one clears it. `editor` is the agent's name.
  Result<Person> set_role_org(const std::string& id, const std::optional<std::string>& role,
                              const std::optional<std::string>& org, const std::optional<std::string>& editor) const;

  // The same inside the caller's transaction, so the edit can stand or fall
  // with other writes.
  static Result<Person> set_role_org_in(Conn& conn, const std::string& id, const std::optional<std::string>& role,
                                        const std::optional<std::string>& org,
                                        const std::optional<std::string>& editor);
  static Result<std::optional<Person>> get_in(Conn& conn, const std::string& id);
  // The oldest row flagged as the owner, should there be several.
  static Result<std::optional<Person>> owner_in(Conn& conn);
  // Runs in the caller's transaction, so the colour choice and the insert are
  // one step for other connections.
  static Result<Person> create_in(Conn& conn, const NewPerson& person, std::int64_t now);
  static Result<std::int64_t> next_color_in(Conn& conn, std::int64_t now);

 private:
  const Db& db_;
};

}  // namespace qarn_core::repo
