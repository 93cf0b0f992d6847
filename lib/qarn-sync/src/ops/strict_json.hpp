// Sync records read with the pull reader, which sees every key as it comes:
// a repeated key is refused instead of one copy silently winning, and every
// failure names what was wrong and where, for the logs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "qarn_import/json_reader.hpp"
#include "qarn_sync/error.hpp"

namespace qarn_sync::ops {

class StrictJson {
 public:
  // `what` names the record in failures ("op", "op body").
  StrictJson(std::string_view what, std::string_view text);

  qarn_import::json::Reader& reader() { return reader_; }

  // Notes why reading failed (the first reason wins) and stops the reader.
  void fail(std::string why);
  // The same, answering none for readers that return an optional.
  std::nullopt_t refuse(std::string why) {
    fail(std::move(why));
    return std::nullopt;
  }
  bool ok() const { return reader_.ok(); }

  // The next value as a JSON tree. Objects at every depth refuse a repeated
  // key; integers stay integers (signed, else unsigned 64-bit, else a float);
  // a number beyond the double range fails.
  std::optional<nlohmann::json> read_value();
  // The next value when it is a string.
  std::optional<std::string> read_string(std::string_view key);

  // Refuses anything after the value, then gives Core's JSON error
  // "{what}: {why} at line {}, column {}" for a failed read.
  Result<void> finish();

 private:
  std::optional<nlohmann::json> read_number();

  std::string what_;
  qarn_import::json::Reader reader_;
  std::string why_;
};

}  // namespace qarn_sync::ops
