#include "qarn_mcp/tools/args.hpp"

#include <fmt/core.h>

#include "qarn_core/text/text.hpp"
#include "qarn_core/text/unicode.hpp"
#include "qarn_support/utf8.hpp"
#include "qarn_mcp/time.hpp"

namespace qarn_mcp::tools {
namespace {

ToolError unreadable_time(std::string_view name) {
  return bad(fmt::format("{} must be an ISO 8601 date or time, such as 2026-10-27 or 2026-10-27T14:30:00Z.", name));
}

ToolError control_refused(std::string_view name) {
  return bad(fmt::format("{} holds a control character.", name));
}

}  // namespace

ToolError bad(std::string sentence) { return ToolError(ToolError::Kind::BadArguments, std::move(sentence)); }

Result<std::string> text(std::string_view name, std::string_view value, std::size_t max) {
  const std::string_view trimmed = qarn_core::trim(value);
  if (trimmed.empty()) return std::unexpected(bad(fmt::format("{} cannot be empty.", name)));
  if (qarn_core::char_count(trimmed) > max)
    return std::unexpected(bad(fmt::format("{} can be at most {} characters.", name, max)));
  return std::string(trimmed);
}

Result<std::optional<std::string>> opt_text(std::string_view name, const std::optional<std::string>& value,
                                            std::size_t max) {
  if (!value || qarn_core::trim(*value).empty()) return std::optional<std::string>();
  auto checked = QARN_TRY(text(name, *value, max));
  return std::optional<std::string>(std::move(checked));
}

Result<std::string> name_text(std::string_view name, std::string_view value, std::size_t max) {
  if (qarn_support::holds_control(qarn_core::trim(value))) return std::unexpected(control_refused(name));
  auto checked = QARN_TRY(text(name, value, max));
  return qarn_core::clean_line(checked);
}

Result<std::optional<std::string>> opt_name_text(std::string_view name, const std::optional<std::string>& value,
                                                 std::size_t max) {
  if (!value || qarn_core::trim(*value).empty()) return std::optional<std::string>();
  auto checked = QARN_TRY(name_text(name, *value, max));
  return std::optional<std::string>(std::move(checked));
}

Result<std::string> with_lines(std::string_view name, std::string_view value) {
  if (qarn_support::holds_control(value, U"\t\n\r")) return std::unexpected(control_refused(name));
  return qarn_core::clean_lines(value);
}

Result<std::string> lines_text(std::string_view name, std::string_view value, std::size_t max) {
  auto lines = QARN_TRY(with_lines(name, value));
  return text(name, lines, max);
}

Result<std::optional<std::string>> opt_lines_text(std::string_view name, const std::optional<std::string>& value,
                                                  std::size_t max) {
  if (!value || qarn_core::trim(*value).empty()) return std::optional<std::string>();
  auto checked = QARN_TRY(lines_text(name, *value, max));
  return std::optional<std::string>(std::move(checked));
}

Result<void> count(std::string_view name, std::size_t n, std::size_t min, std::size_t max) {
  // "item" stays singular: the only minimum any tool asks for is one.
  if (n < min) return std::unexpected(bad(fmt::format("{} needs at least {} item.", name, min)));
  if (n > max) return std::unexpected(bad(fmt::format("{} can have at most {} items.", name, max)));
  return {};
}

Result<std::uint64_t> limit(std::optional<std::int64_t> value, std::uint64_t default_limit) {
  if (!value) return default_limit;
  if (*value < 1 || *value > kMaxLimit)
    return std::unexpected(bad(fmt::format("limit must be between 1 and {}.", kMaxLimit)));
  return static_cast<std::uint64_t>(*value);
}

Result<std::uint64_t> offset(std::string_view name, std::int64_t value) {
  if (value < 0) return std::unexpected(bad(fmt::format("{} cannot be negative.", name)));
  return static_cast<std::uint64_t>(value);
}

nlohmann::json object(nlohmann::json properties, std::initializer_list<std::string_view> required) {
  auto names = nlohmann::json::array();
  for (std::string_view name : required) names.push_back(std::string(name));
  return {{"type", "object"},
          {"properties", std::move(properties)},
          {"required", std::move(names)},
          {"additionalProperties", false}};
}

nlohmann::json text_property(std::string_view description) {
  nlohmann::json schema = {{"type", "string"}};
  if (!description.empty()) schema["description"] = description;
  return schema;
}

nlohmann::json enum_property(std::initializer_list<std::string_view> values, std::string_view description) {
  nlohmann::json schema = text_property(description);
  schema["enum"] = nlohmann::json::array();
  for (std::string_view value : values) schema["enum"].push_back(value);
  return schema;
}

Result<std::optional<std::int64_t>> opt_time(std::string_view name, const std::optional<std::string>& value) {
  if (!value) return std::optional<std::int64_t>();
  auto ms = time::parse(*value);
  if (!ms) return std::unexpected(unreadable_time(name));
  return ms;
}

Result<qarn_core::repo::Due> day_or_time(std::string_view name, std::string_view value) {
  // A date alone means the day, as a person typing a due date means it; the
  // task repository's reading makes it local noon.
  if (auto day = qarn_core::repo::tasks::parse_due(qarn_core::trim(value))) return *day;
  auto ms = time::parse(value);
  if (!ms) return std::unexpected(unreadable_time(name));
  return qarn_core::repo::Due{*ms, false};
}

}  // namespace qarn_mcp::tools
