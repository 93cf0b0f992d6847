// Who a voice belongs to: a named person, or a voice identity the library
// recognises across meetings before anybody named it. The gallery keys its
// map by `OwnerRef`, and the candidate sorts and hash maps of scoring and
// assignment rely on its rules: equality, hash and order go by variant and
// id only, never by an identity's label, so one identity met under two labels
// is one owner.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace qarn_identity {

// The id of a `people` row (ULID text).
struct PersonId {
  std::string value;
  friend bool operator==(const PersonId&, const PersonId&) = default;
  friend std::strong_ordering operator<=>(const PersonId&, const PersonId&) = default;
};

// An `identities` row: its id and its display label ("Unknown-0001").
struct IdentityRef {
  std::string id;
  std::string label;
};

// The text `owner_kind` column values of the voice tables.
inline constexpr std::string_view kPersonKindText = "person";
inline constexpr std::string_view kIdentityKindText = "identity";

class OwnerRef {
 public:
  static OwnerRef person(PersonId id) { return OwnerRef(std::move(id)); }
  static OwnerRef identity(std::string id, std::string_view label) {
    return OwnerRef(IdentityRef{std::move(id), std::string(label)});
  }

  bool is_person() const { return std::holds_alternative<PersonId>(value_); }
  const PersonId* as_person() const { return std::get_if<PersonId>(&value_); }
  const IdentityRef* as_identity() const { return std::get_if<IdentityRef>(&value_); }
  // The person id or the identity id.
  const std::string& id() const;
  // "person" or "identity", as stored.
  std::string_view kind_text() const { return is_person() ? kPersonKindText : kIdentityKindText; }

  // Every person before every identity; within a variant the ids byte by byte.
  friend bool operator==(const OwnerRef& a, const OwnerRef& b) {
    return a.is_person() == b.is_person() && a.id() == b.id();
  }
  friend std::strong_ordering operator<=>(const OwnerRef& a, const OwnerRef& b) {
    if (a.is_person() != b.is_person()) return a.is_person() ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.id() <=> b.id();
  }

 private:
  explicit OwnerRef(PersonId id) : value_(std::move(id)) {}
  explicit OwnerRef(IdentityRef identity) : value_(std::move(identity)) {}
  std::variant<PersonId, IdentityRef> value_;
};

// Who an assignment gives a cluster to: an existing owner, or an identity
// still to be created with the label proposed for it.
// The stage creates the identity of a `New` assignee when it stores the
// meeting's speakers.
struct Assignee {
  struct New {
    std::string label;  // "Unknown-NNNN"
    friend bool operator==(const New&, const New&) = default;
  };
  std::variant<OwnerRef, New> target;
  friend bool operator==(const Assignee&, const Assignee&) = default;
};

// "Unknown-" and the number, zero-padded to at least four digits.
std::string unknown_label(std::uint32_t number);

}  // namespace qarn_identity

template <>
struct std::hash<qarn_identity::PersonId> {
  std::size_t operator()(const qarn_identity::PersonId& id) const noexcept { return std::hash<std::string>{}(id.value); }
};

template <>
struct std::hash<qarn_identity::OwnerRef> {
  std::size_t operator()(const qarn_identity::OwnerRef& owner) const noexcept {
    const std::size_t id = std::hash<std::string>{}(owner.id());
    return owner.is_person() ? id : id ^ 0x9e3779b97f4a7c15ULL;
  }
};
