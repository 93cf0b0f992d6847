// Reading the meeting-list filter the page sends: an object with optional
// members, or the array of its four values. A member of the wrong type, a
// negative or too large limit, or a wrong number of array values refuses the
// request rather than listing with a filter the page did not mean.
#include <fmt/format.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "corvane/views/dto.hpp"

namespace corvane::dto {
namespace {

using nlohmann::json;
using Reason = qarn_support::Result<void, std::string>;

constexpr std::size_t kMembers = 4;

Reason read_time(const json& value, std::string_view name, std::optional<std::int64_t>& out) {
  if (value.is_null()) return {};
  bool fits = value.is_number_integer() &&
              (!value.is_number_unsigned() ||
               value.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()));
  if (!fits) return std::unexpected(fmt::format("invalid type for `{}`: {}, expected i64", name, value.dump()));
  out = value.get<std::int64_t>();
  return {};
}

Reason read_text(const json& value, std::string_view name, std::optional<std::string>& out) {
  if (value.is_null()) return {};
  if (!value.is_string())
    return std::unexpected(fmt::format("invalid type for `{}`: {}, expected a string", name, value.dump()));
  out = value.get<std::string>();
  return {};
}

Reason read_limit(const json& value, std::optional<std::uint32_t>& out) {
  if (value.is_null()) return {};
  bool fits = value.is_number_unsigned() && value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max();
  if (!fits) return std::unexpected(fmt::format("invalid value for `limit`: {}, expected u32", value.dump()));
  out = static_cast<std::uint32_t>(value.get<std::uint64_t>());
  return {};
}

// The members in declaration order; a missing one is null.
Reason read_members(const json& since, const json& until, const json& collection, const json& limit,
                    ListQuery& query) {
  if (auto r = read_time(since, "since", query.since); !r) return r;
  if (auto r = read_time(until, "until", query.until); !r) return r;
  if (auto r = read_text(collection, "collectionId", query.collection_id); !r) return r;
  return read_limit(limit, query.limit);
}

}  // namespace

qarn_support::Result<ListQuery, std::string> ListQuery::read(std::string_view json_text) {
  auto value = json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  ListQuery query;
  Reason read;
  if (value.is_array()) {
    if (value.size() != kMembers)
      return std::unexpected(fmt::format("invalid length {}, expected an array of {} values", value.size(), kMembers));
    read = read_members(value[0], value[1], value[2], value[3], query);
  } else if (value.is_object()) {
    auto member = [&](const char* key) { return value.contains(key) ? value.at(key) : json(nullptr); };
    read = read_members(member("since"), member("until"), member("collectionId"), member("limit"), query);
  } else {
    return std::unexpected(std::string("invalid type, expected a record"));
  }
  if (!read) return std::unexpected(std::move(read.error()));
  return query;
}

}  // namespace corvane::dto
