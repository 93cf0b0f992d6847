// The small JSON records of setting up sync (the pairing payload, the sync
// folder's group, key and recovery files) are read by one rule: an object
// whose keys may come in any order, unknown keys skipped, a repeated or
// missing key refused, or the same fields as an array in their order;
// nothing but white space after the value. Every failure is the JSON
// library's error; the callers turn it into their own sentence.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "qarn_core/keys/seal.hpp"
#include "qarn_sync/error.hpp"

namespace qarn_sync::records {

// One field of a record: its key and whether a reader may go without it
// (an absent optional field reads as JSON null).
struct Field {
  std::string_view key;
  bool optional = false;
};

// The record's field values in the order of `fields`.
Result<std::vector<nlohmann::json>> read_fields(std::string_view what, std::string_view text,
                                                std::initializer_list<Field> fields);
// The same for a value already read (a record inside a record).
Result<std::vector<nlohmann::json>> fields_of(std::string_view what, const nlohmann::json& value,
                                              std::initializer_list<Field> fields);

Result<std::uint32_t> u32_of(std::string_view what, std::string_view key, const nlohmann::json& value);
Result<std::string> text_of(std::string_view what, std::string_view key, const nlohmann::json& value);
// A text field holding a secret: taken out of the tree, whose copy is wiped.
Result<qarn_core::Secret> secret_of(std::string_view what, std::string_view key, nlohmann::json& value);

// Appends `text` as a JSON string, without building copies elsewhere: the
// pairing payload carries secrets, and its buffer is the only copy to wipe.
void append_json_string(std::string& out, std::string_view text);
// A record written into `written` as a Secret; `written` is wiped.
qarn_core::Secret into_secret(std::string& written);

}  // namespace qarn_sync::records
