// Reading the person edit the page sends. A malformed edit is refused whole,
// before the library is touched.
#include <array>

#include <fmt/core.h>

#include "qarn_core/naming/people.hpp"
#include "settings/json_value.hpp"

namespace qarn_core::naming {
namespace {

using json_value::Json;

constexpr std::string_view kPatchWhere = "patch";
// The keys in the order of the array form.
constexpr std::array<std::string_view, 5> kKeys = {"name", "role", "org", "consentNote", "keepVoice"};

Result<std::optional<bool>> read_optional_bool(const Json& value, std::string_view where) {
  if (value.is_null()) return std::optional<bool>();
  const bool flag = QARN_TRY(json_value::read_bool(value, where));
  return std::optional<bool>(flag);
}

// The five values in key order; a missing one is null.
Result<PersonPatch> read_values(const std::array<const Json*, 5>& values) {
  static const Json kNull = nullptr;
  auto at = [&](std::size_t i) -> const Json& { return values[i] ? *values[i] : kNull; };
  auto where = [](std::size_t i) { return fmt::format("{}.{}", kPatchWhere, kKeys[i]); };

  auto name = QARN_TRY(json_value::read_optional_string(at(0), where(0)));
  auto role = QARN_TRY(json_value::read_optional_string(at(1), where(1)));
  auto org = QARN_TRY(json_value::read_optional_string(at(2), where(2)));
  auto consent_note = QARN_TRY(json_value::read_optional_string(at(3), where(3)));
  const auto keep_voice = QARN_TRY(read_optional_bool(at(4), where(4)));
  return PersonPatch{std::move(name), std::move(role), std::move(org), std::move(consent_note), keep_voice};
}

}  // namespace

Result<PersonPatch> person_patch_from_json(std::string_view json) {
  const auto value = QARN_TRY(json_value::parse_document(json, /*refuse_duplicate_keys=*/true));
  std::array<const Json*, 5> values{};
  if (value.is_object()) {
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      const auto found = value.find(std::string(kKeys[i]));
      if (found != value.end()) values[i] = &*found;
    }
  } else if (value.is_array()) {
    if (value.size() != kKeys.size())
      return fail(Error::json(fmt::format("{}: expected an array of {} values, found {}", kPatchWhere, kKeys.size(),
                                          value.size())));
    for (std::size_t i = 0; i < kKeys.size(); ++i) values[i] = &value[i];
  } else {
    return fail(json_value::wrong_type(kPatchWhere, "an object or an array", value));
  }
  return read_values(values);
}

}  // namespace qarn_core::naming
