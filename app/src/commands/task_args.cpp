// Reading the task records the page sends. Only their JSON shape is checked
// here: each key's type and range. Words, dates and people are judged by the
// routines that use them, since they answer with a sentence of their own.
// Keys a record does not know are ignored.
#include <fmt/format.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "corvane/commands/tasks.hpp"

namespace corvane::commands::tasks {
namespace {

using nlohmann::json;

// A value's fit for a key, as the framework words a mismatch.
std::optional<std::string> mismatch(std::string_view key, const json& value, std::string_view expected) {
  return fmt::format("invalid type for `{}`: {}, expected {}", key, value.dump(), expected);
}

// Each reader takes a value that is not null and gives why it does not fit,
// or none after storing it.
std::optional<std::string> read_value(std::string_view key, const json& value, std::string& out) {
  if (!value.is_string()) return mismatch(key, value, "a string");
  out = value.get<std::string>();
  return std::nullopt;
}

std::optional<std::string> read_value(std::string_view key, const json& value, bool& out) {
  if (!value.is_boolean()) return mismatch(key, value, "a boolean");
  out = value.get<bool>();
  return std::nullopt;
}

// A whole number of the signed 64-bit range.
std::optional<std::string> read_value(std::string_view key, const json& value, std::int64_t& out) {
  const bool fits = value.is_number_integer() &&
                    (!value.is_number_unsigned() ||
                     value.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()));
  if (!fits) return mismatch(key, value, "an integer");
  out = value.get<std::int64_t>();
  return std::nullopt;
}

// A whole number from 0 to the largest value of `Unsigned`.
template <class Unsigned>
std::optional<std::string> read_unsigned(std::string_view key, const json& value, Unsigned& out) {
  constexpr auto kMax = std::numeric_limits<Unsigned>::max();
  const bool fits = value.is_number_unsigned() && value.get<std::uint64_t>() <= kMax;
  if (!fits) return mismatch(key, value, fmt::format("an integer from 0 to {}", std::uint64_t(kMax)));
  out = static_cast<Unsigned>(value.get<std::uint64_t>());
  return std::nullopt;
}

std::optional<std::string> read_value(std::string_view key, const json& value, std::uint8_t& out) {
  return read_unsigned(key, value, out);
}

std::optional<std::string> read_value(std::string_view key, const json& value, std::uint32_t& out) {
  return read_unsigned(key, value, out);
}

std::optional<std::string> read_value(std::string_view key, const json& value, std::vector<std::string>& out) {
  if (!value.is_array()) return mismatch(key, value, "a sequence of strings");
  for (const auto& item : value)
    if (!item.is_string()) return mismatch(key, value, "a sequence of strings");
  out = value.get<std::vector<std::string>>();
  return std::nullopt;
}

std::optional<std::string> read_value(std::string_view key, const json& value, DueArg& out) {
  if (!value.is_object()) return mismatch(key, value, "a due date");
  auto date = value.find("date");
  if (date == value.end() || date->is_null()) return fmt::format("`{}` needs a `date`", key);
  if (!date->is_string()) return mismatch("date", *date, "a string");
  out.date = date->get<std::string>();
  auto time = value.find("time");
  if (time == value.end() || time->is_null()) return std::nullopt;
  if (!time->is_string()) return mismatch("time", *time, "a string");
  out.time = time->get<std::string>();
  return std::nullopt;
}

// The keys of one record object, read one by one; the first key that does
// not fit is kept as the refusal and the later ones are not looked at.
class Keys {
 public:
  explicit Keys(const json& object) : object_(object) {}

  // Left out and null are none.
  template <class T>
  void optional(std::string_view key, std::optional<T>& out) {
    const json* value = find(key);
    if (!value || value->is_null()) return;
    T read{};
    if (check(read_value(key, *value, read))) out = std::move(read);
  }

  // Left out keeps `out` as it is; null is refused.
  template <class T>
  void not_null(std::string_view key, T& out) {
    const json* value = find(key);
    if (!value) return;
    if (value->is_null()) {
      check(fmt::format("`{}` may not be null", key));
      return;
    }
    check(read_value(key, *value, out));
  }

  template <class T>
  void sent(std::string_view key, Sent<T>& out) {
    const json* value = find(key);
    if (!value) return;
    if (value->is_null()) {
      out = Sent<T>::null();
      return;
    }
    T read{};
    if (check(read_value(key, *value, read))) out = Sent<T>(std::move(read));
  }

  // The record, or why it was refused.
  template <class Record>
  qarn_support::Result<Record, std::string> result(Record record) && {
    if (refusal_) return std::unexpected(std::move(*refusal_));
    return record;
  }

 private:
  const json* find(std::string_view key) const {
    if (refusal_) return nullptr;
    auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
  }
  bool check(std::optional<std::string> refusal) {
    if (refusal) refusal_ = std::move(refusal);
    return !refusal_;
  }

  const json& object_;
  std::optional<std::string> refusal_;
};

// Reads a record from its JSON object with `fill(keys, record)`; anything
// but an object is refused (the page sends objects; the array form is not
// read).
template <class Record, class Fill>
qarn_support::Result<Record, std::string> read_record(std::string_view json_text, Fill fill) {
  const auto object = json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (!object.is_object()) return std::unexpected(std::string("invalid type, expected a record"));
  Record record;
  Keys keys(object);
  fill(keys, record);
  return std::move(keys).result(std::move(record));
}

}  // namespace

qarn_support::Result<TaskQueryArg, std::string> TaskQueryArg::read(std::string_view json_text) {
  return read_record<TaskQueryArg>(json_text, [](Keys& keys, TaskQueryArg& query) {
    keys.not_null("states", query.states);
    keys.optional("dueBefore", query.due_before);
    keys.optional("dueFrom", query.due_from);
    keys.optional("undated", query.undated);
    keys.optional("meetingId", query.meeting_id);
    keys.optional("personId", query.person_id);
    keys.optional("kind", query.kind);
    keys.optional("collectionId", query.collection_id);
    keys.optional("label", query.label);
    keys.optional("closedSince", query.closed_since);
    keys.optional("text", query.text);
    keys.optional("limit", query.limit);
  });
}

qarn_support::Result<TaskInput, std::string> TaskInput::read(std::string_view json_text) {
  return read_record<TaskInput>(json_text, [](Keys& keys, TaskInput& input) {
    keys.not_null("text", input.text);
    keys.optional("notes", input.notes);
    keys.optional("due", input.due);
    keys.optional("priority", input.priority);
    keys.optional("owner", input.owner);
    keys.optional("forPerson", input.for_person);
    keys.optional("collectionId", input.collection_id);
    keys.not_null("labels", input.labels);
    keys.optional("recurrence", input.recurrence);
    keys.optional("meetingId", input.meeting_id);
    keys.optional("sourceMs", input.source_ms);
  });
}

qarn_support::Result<TaskPatchArg, std::string> TaskPatchArg::read(std::string_view json_text) {
  return read_record<TaskPatchArg>(json_text, [](Keys& keys, TaskPatchArg& patch) {
    keys.sent("text", patch.text);
    keys.sent("notes", patch.notes);
    keys.sent("due", patch.due);
    keys.sent("priority", patch.priority);
    keys.sent("owner", patch.owner);
    keys.sent("forPerson", patch.for_person);
    keys.sent("collectionId", patch.collection_id);
    keys.sent("labels", patch.labels);
    keys.sent("recurrence", patch.recurrence);
  });
}

}  // namespace corvane::commands::tasks
